#pragma once
// Where the preference files live: $XDG_CONFIG_HOME/LumoraViewer, with ~/.config as the
// base when XDG_CONFIG_HOME is unset, empty or not absolute (as the XDG base directory rules say).

#include <expected>
#include <filesystem>

#include "io_error.h"

namespace rk::platform {

inline constexpr const char* kPreferenceFolderName = "LumoraViewer";

// The folder's path; fails only when neither XDG_CONFIG_HOME nor HOME gives a base.
std::expected<std::filesystem::path, IoError> preference_folder();

// The folder's path, created (mode 0700 for new folders) when missing.
std::expected<std::filesystem::path, IoError> ensure_preference_folder();

}  // namespace rk::platform
