// The open_file and open_folder actions: the chooser is the shell's; here the folder it starts
// in is chosen and the request queued.

#include "rk-app-core/commands/open_dialogs.h"

#include <system_error>

#include "rk-app-core/engine/app_core.h"
#include "rk-platform/user_folders.h"

namespace rk::app {

namespace {

// An optional holding an empty path counts as absent, so an empty setting falls through to the
// next rule.
bool given(const std::optional<std::filesystem::path>& path) { return path && !path->empty(); }

// An existing folder, links followed.
bool is_folder(const std::filesystem::path& path) {
  // With an error code the query answers false for a missing or unreadable path instead of
  // throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

std::filesystem::path dialog_start_folder(const std::optional<std::filesystem::path>& picker_dir,
                                          const std::optional<std::filesystem::path>& archive_path,
                                          const std::optional<std::filesystem::path>& scan_root,
                                          const std::filesystem::path& source_folder,
                                          const std::optional<std::filesystem::path>& last_folder,
                                          const std::filesystem::path& pictures) {
  if (given(picker_dir)) return *picker_dir;
  // Presence alone decides here, unlike the rules around it: an open archive ends the search.
  // "/a/x.zip" gives "/a", while "x.zip" has an empty parent and gives pictures even when
  // scan_root is set.
  if (archive_path) {
    if (auto folder = archive_path->parent_path(); !folder.empty()) return folder;
    return pictures;
  }
  if (given(scan_root)) return *scan_root;
  if (!source_folder.empty()) return source_folder;
  if (given(last_folder)) return *last_folder;
  return pictures;
}

std::filesystem::path pictures_folder() {
  // The Pictures candidate is tried only when a home folder is known; otherwise the working folder
  // answers directly.
  if (const auto home = rk::platform::home_folder()) {
    if (const auto pictures = rk::platform::pictures_folder_candidate();
        pictures && is_folder(*pictures)) {
      return *pictures;
    }
    if (is_folder(*home)) return *home;
  }
  std::error_code ec;
  // The working folder can itself be gone, for instance deleted while the program runs; the error
  // then leads to the relative ".".
  if (auto working = std::filesystem::current_path(ec); !ec) return working;
  return ".";
}

// Zero asks for the file chooser and any other value for the folder chooser. The request is only
// queued, so nothing has been opened when this returns. A null source counts as no archive.
void AppCore::open_dialog(std::uint8_t which) {
  const std::filesystem::path pictures = pictures_folder();
  const std::filesystem::path candidate = dialog_start_folder(
      settings.picker_dir, source ? source->archive_path() : std::nullopt, cur_scan_root,
      current_folder.value_or(std::filesystem::path()), settings.last_folder, pictures);
  // Only the chosen candidate is tested: a preferred folder that is gone leads to Pictures.
  std::filesystem::path start = is_folder(candidate) ? candidate : pictures;
  if (which == 0) {
    shell_requests.push_back(shell::OpenFileDialog{std::move(start)});
  } else {
    shell_requests.push_back(shell::OpenFolderDialog{std::move(start)});
  }
}

}  // namespace rk::app
