#pragma once
// settings.toml in the preference folder: loaded once at start-up, saved whenever a stored
// preference changes. Main thread only. Loading never fails and never reports: a file that
// cannot be used in full gives the defaults, and the next save replaces it.

#include <filesystem>
#include <optional>

#include "settings.h"

namespace rk::app {

inline constexpr const char* kSettingsFileName = "settings.toml";

// The file's path; none when the system gives no preference folder.
std::optional<std::filesystem::path> settings_path();

// The stored Settings, always sanitised: the defaults when there is no path, or the file is
// missing, unreadable, not UTF-8, not TOML, or holds any value that does not fit.
Settings load_settings();
Settings load_settings_from(const std::filesystem::path& file);

// Writes the whole record through settings.toml.tmp; true only when the new file is in place.
// Every failure leaves the previous file as it was. Callers may ignore the result.
bool save_settings(const Settings& settings);

}  // namespace rk::app
