// Undo: the newest change to a file on disk taken back. A file moved into the Trash comes back
// to its place in the list (clamped to the end); a saved rotation gets its old Orientation back
// through the same in-place write as the save. A failed restore drops its entry; a failed
// rotation undo keeps its entry while the file is still there, so it can be tried again.

#include <fmt/format.h>

#include "rk-app-core/commands/rotation_save.h"
#include "rk-app-core/engine/app_core.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

constexpr std::string_view kNothingToUndo = "Nothing to undo";

}  // namespace

void AppCore::undo() {
  remove_pending_item();
  if (undo_stack.empty()) {
    show_toast(std::string(kNothingToUndo), ToastIcon::None);
    return;
  }
  UndoEntry entry = std::move(undo_stack.back());
  undo_stack.pop_back();
  if (auto* rotation = std::get_if<RevertRotation>(&entry)) {
    auto written = write_exif_orientation(rotation->path, rotation->orientation);
    if (!written) {
      diag() << fmt::format("undo rotation failed: {}: {}\n",
                            rk::source::lossy_path_text(rotation->path), written.error());
      show_toast("Undo failed", ToastIcon::None);
      std::error_code ignored;
      if (std::filesystem::exists(rotation->path, ignored)) undo_stack.push_back(std::move(entry));
      return;
    }
    if (const auto item = index_of_path(rotation->path, 0)) reload_changed_file(*item);
    show_toast("Rotation undone", ToastIcon::Undone);
    return;
  }
  auto& restore = std::get<RestoreFromTrash>(entry);
  if (auto restored = file_deletion.restore(restore.entry); !restored) {
    diag() << fmt::format("undo delete failed: {}: {}\n", rk::source::lossy_path_text(restore.path),
                          restored.error());
    show_toast("Couldn't restore", ToastIcon::None);
    return;
  }
  std::vector<std::filesystem::path> paths;
  const std::uint64_t n = item_count();
  paths.reserve(n + 1);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (auto path = source->item_path(i)) paths.push_back(std::move(*path));
  }
  const std::uint64_t index = std::min<std::uint64_t>(restore.item, paths.size());
  paths.insert(paths.begin() + std::ptrdiff_t(index), restore.path);
  install_paths_in_place(std::move(paths), index);
  show_toast(fmt::format("Restored {}", restore.name), ToastIcon::Undone);
}

}  // namespace rk::app
