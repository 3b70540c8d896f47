// Deleting the displayed file: `delete` moves it into the Trash, and asks before removing it for
// good when the Trash refuses it, saying why; `delete_permanent` always asks. A video file whose
// reader is still letting go of it is tried again, 6 times 300 ms apart. A deleted file stays on
// screen under an icon toast for 160 ms and is then taken out of the list; a move into the Trash
// leaves an undo entry.
//
// Every pending state names the file by its path: the Confirm Delete dialog deletes the file it
// named when it asked, and a retry or removal finds its file again in whatever list is current
// by then, so a rebuild in between can neither make it delete nor hide another file.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-decode/decode_entry.h"
#include "rk-source/media_kind.h"
#include "rk-source/path_list_source.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

constexpr std::chrono::milliseconds kRetryDelay{300};
constexpr std::chrono::milliseconds kRemovalDelay{160};
constexpr std::uint32_t kDeleteAttempts = 6;
constexpr std::string_view kCantDelete = "Can't delete this";
constexpr std::string_view kDeleteFailed = "Delete failed";

bool names_video(const std::filesystem::path& path) {
  const auto ext = rk::decode::name_extension(rk::source::lossy_path_text(path.filename()));
  return ext && rk::source::media_kind_from_ext(*ext).has_value();
}

// The last part of an item's name (a path inside its source), or the whole name.
std::string last_name_part(std::string_view name) {
  const auto slash = name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return std::string(last.empty() ? name : last);
}

}  // namespace

// The displayed item's file, after a removal still pending is applied; none (with the toast
// for an item that is no file) when there is nothing to delete.
std::optional<std::filesystem::path> AppCore::file_to_delete() {
  remove_pending_item();
  if (!displayed) return std::nullopt;
  auto path = source->item_path(*displayed);
  if (!path) show_toast(std::string(kCantDelete), ToastIcon::None);
  return path;
}

void AppCore::delete_current() {
  // Whether the Trash takes the file is known only by trying: a volume without a usable Trash
  // refuses the move, and the refusal asks about a permanent delete.
  if (const auto path = file_to_delete()) delete_file(*displayed, *path, false);
}

void AppCore::request_permanent_delete() {
  if (const auto path = file_to_delete()) ask_permanent_delete(*displayed, *path);
}

void AppCore::ask_permanent_delete(std::uint64_t item, const std::filesystem::path& path,
                                   std::string reason) {
  awaiting_delete_confirmation = DeleteConfirmation{item, path};
  shell_requests.push_back(
      shell::ConfirmPermanentDelete{last_name_part(item_name(item)), std::move(reason)});
}

std::expected<DeleteOutcome, TrashRefusal> AppCore::attempt_delete(
    const std::filesystem::path& path, bool permanent) {
  if (permanent) {
    auto removed = file_deletion.delete_permanently(path);
    if (!removed) return std::unexpected(TrashRefusal{std::move(removed.error()), {}});
    return DeleteOutcome{true, std::nullopt};
  }
  auto moved = file_deletion.move_to_trash(path);
  if (!moved) return std::unexpected(std::move(moved.error()));
  return DeleteOutcome{false, std::move(*moved)};
}

void AppCore::delete_file(std::uint64_t item, const std::filesystem::path& path, bool permanent) {
  // The video's own reader lets go of the file first.
  close_video_session();
  if (playing_item == item) playing_item.reset();
  auto outcome = attempt_delete(path, permanent);
  if (outcome) {
    after_delete(item, path, std::move(*outcome));
    return;
  }
  const std::string shown = rk::source::lossy_path_text(path);
  if (names_video(path)) {
    diag() << fmt::format("delete blocked (retrying while the reader retires): {}: {}\n", shown,
                          outcome.error().error);
    pending_delete = PendingDelete{path, frame_time + kRetryDelay, item, kDeleteAttempts, permanent};
    return;
  }
  if (permanent) {
    diag() << fmt::format("delete failed: {}: {}\n", shown, outcome.error().error);
    show_toast(std::string(kDeleteFailed), ToastIcon::None);
    return;
  }
  // The question says why the Trash refused: Enter there deletes for good, and the user pressed
  // Delete expecting the Trash.
  diag() << fmt::format("trash refused, offering permanent delete: {}: {}\n", shown,
                        outcome.error().error);
  ask_permanent_delete(item, path, std::move(outcome.error().reason));
}

void AppCore::retry_pending_delete() {
  if (!pending_delete || frame_time < pending_delete->due) return;
  PendingDelete pending = std::move(*pending_delete);
  pending_delete.reset();
  auto outcome = attempt_delete(pending.path, pending.permanent);
  if (outcome) {
    after_delete(pending.item, pending.path, std::move(*outcome));
    return;
  }
  if (pending.attempts_left >= 2) {
    pending.due = frame_time + kRetryDelay;
    --pending.attempts_left;
    pending_delete = std::move(pending);
    return;
  }
  // A retry never turns into the permanent-delete question.
  diag() << fmt::format("delete failed: {}: {}\n", rk::source::lossy_path_text(pending.path),
                        outcome.error().error);
  show_toast(std::string(kDeleteFailed), ToastIcon::None);
}

void AppCore::after_delete(std::uint64_t item, const std::filesystem::path& path,
                           DeleteOutcome outcome) {
  // A removal still waiting (a retry succeeded meanwhile) is applied first: the slot holds one.
  remove_pending_item();
  stop_playback();
  playing_item.reset();
  // A later snapshot of a running scan may have listed the file before it went.
  if (scan_in_progress()) listing_job.removed_paths().insert(path);
  const std::uint64_t index = index_of_path(path, item).value_or(item);
  ToastIcon icon = ToastIcon::DeletedPermanently;
  if (!outcome.permanent && outcome.entry) {
    undo_stack.push_back(RestoreFromTrash{path, file_display_name(path), std::move(*outcome.entry),
                                          index});
    icon = ToastIcon::MovedToRecycleBin;
  }
  show_toast(std::string(), icon);
  pending_removal = PendingRemoval{frame_time + kRemovalDelay, path, index};
}

void AppCore::remove_pending_item() {
  if (!pending_removal) return;
  const PendingRemoval removal = std::move(*pending_removal);
  pending_removal.reset();
  if (scan_in_progress()) listing_job.removed_paths().insert(removal.path);
  const auto index = index_of_path(removal.path, removal.item);
  if (!index) return;  // the list no longer holds the file
  const std::uint64_t n = item_count();
  if (n < 2) {
    clear_item_list();
    return;
  }
  std::vector<std::filesystem::path> paths;
  paths.reserve(n - 1);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i == *index) continue;
    if (auto path = source->item_path(i)) paths.push_back(std::move(*path));
  }
  // The item that followed takes the deleted one's place; after the last, the new last shows.
  // A step, a thumbnail click or a compare jump taken while the deleted picture was still up
  // has moved on: its item stays current at its new index.
  std::uint64_t current = std::min(n - 2, *index);
  if (target && *target != *index && *target < n) current = *target - (*target > *index ? 1 : 0);
  install_paths_in_place(std::move(paths), current);
}

std::optional<std::uint64_t> AppCore::index_of_path(const std::filesystem::path& path,
                                                    std::uint64_t hint) const {
  const std::uint64_t n = item_count();
  if (hint < n && source->item_path(hint) == path) return hint;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (source->item_path(i) == path) return i;
  }
  return std::nullopt;
}

void AppCore::install_paths_in_place(std::vector<std::filesystem::path> paths,
                                     std::uint64_t index) {
  // The same folder and listing: the undo history stays, also for a list without a folder.
  const auto folder = current_folder;
  auto kept_undo = std::move(undo_stack);
  rebuild_playlist(rk::source::path_list_source(std::move(paths)), folder.value_or(""),
                   cur_scan_root, recursive, index);
  current_folder = folder;
  undo_stack = std::move(kept_undo);
}

}  // namespace rk::app
