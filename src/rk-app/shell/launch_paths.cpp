/*
 * Turns a list of paths into one launch target: empty entries are erased first, a lone path is
 * tried as a folder and then by its archive name, and what remains becomes files or the first
 * folder.
 */
#include "rk-app/shell/launch_paths.h"

#include <system_error>

#include "rk-source/archive_kind.h"

namespace rk::app {

namespace {

// A symbolic link to a folder opens as the folder, as everywhere on Linux.
bool is_folder(const std::filesystem::path& path) {
  std::error_code error;
  // The overload with an error code reports failure without throwing.
  const auto status = std::filesystem::status(path, error);
  return !error && status.type() == std::filesystem::file_type::directory;
}

}  // namespace

LaunchTarget resolve_launch_paths(std::vector<std::filesystem::path> paths) {
  std::erase_if(paths, [](const std::filesystem::path& path) { return path.empty(); });
  if (paths.empty()) return launch::Nothing{};
  if (paths.size() == 1) {
    if (is_folder(paths.front())) return launch::Folder{std::move(paths.front())};
    if (rk::source::archive_kind_for_path(paths.front())) {
      return launch::Archive{std::move(paths.front())};
    }
  }
  std::vector<std::filesystem::path> files;
  for (auto& path : paths) {
    if (!is_folder(path)) files.push_back(std::move(path));
  }
  // No path was moved from if files is empty, so the front one is still intact.
  if (files.empty()) return launch::Folder{std::move(paths.front())};
  return launch::Files{std::move(files)};
}

}  // namespace rk::app
