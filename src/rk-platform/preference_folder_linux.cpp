/*
 * Works out the preference folder from the environment and, on request, makes it exist.
 * ensure_preference_folder takes its path from preference_folder, creates it from the root down
 * and returns it only once stat has shown a folder there.
 */
#include <sys/stat.h>

#include <cerrno>

#include "env.h"
#include "preference_folder.h"

namespace rk::platform {

std::expected<std::filesystem::path, IoError> preference_folder() {
  std::filesystem::path base;
  if (auto xdg = env_value("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
    base = *xdg;
  } else if (auto home = env_value("HOME"); home && !home->empty()) {
    base = std::filesystem::path(*home) / ".config";
  } else {
    return std::unexpected(
        IoError(IoErrorKind::NotFound, "no preference folder: neither XDG_CONFIG_HOME nor HOME is set"));
  }
  return base / kPreferenceFolderName;
}

std::expected<std::filesystem::path, IoError> ensure_preference_folder() {
  auto folder = preference_folder();
  if (!folder) return folder;
  // Create each missing level; the base may not exist yet on a fresh account.
  std::filesystem::path partial;
  for (const auto& part : *folder) {
    partial /= part;
    // For /home/ann/.config/LumoraViewer this tries /, /home, /home/ann and so on; EEXIST means
    // the level is already there.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(IoError::from_errno(errno, "mkdir"));
    }
  }
  // mkdir reports EEXIST for a plain file too, so the final path is checked. stat follows links,
  // so a link to a folder is accepted.
  struct stat st{};
  if (::stat(folder->c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno, "stat"));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(ENOTDIR, "mkdir"));
  return folder;
}

}  // namespace rk::platform
