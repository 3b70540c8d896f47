#pragma once
// The user's well-known folders as the desktop names them (the XDG user directories).
//
//   if (auto pictures = pictures_folder_candidate()) ...   // then check that it exists
//
// Reads the environment and $XDG_CONFIG_HOME/user-dirs.dirs each time; any thread.

#include <filesystem>
#include <optional>

namespace rk::platform {

// The user's home folder ($HOME); none when unset or empty.
std::optional<std::filesystem::path> home_folder();

// The Pictures folder: XDG_PICTURES_DIR from the environment or user-dirs.dirs ("$HOME/..." or
// an absolute path), else $HOME/Pictures; none without a home folder. Not checked to exist.
std::optional<std::filesystem::path> pictures_folder_candidate();

}  // namespace rk::platform
