#pragma once
// The desktop's modal folder chooser: zenity's directory selection.
//
//   if (auto folder = pick_folder(start)) use(*folder);   // none: cancelled or no chooser
//
// Main thread; blocks until the chooser closes. The start folder is handed to zenity as one
// argument, never through a shell.

#include <filesystem>
#include <optional>

namespace rk::platform {

std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start);

}  // namespace rk::platform
