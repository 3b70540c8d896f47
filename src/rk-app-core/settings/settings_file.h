#pragma once
// settings.toml in the preference folder: loaded once at start-up, saved whenever a stored
// preference changes. Main thread only.
//
// Loading never loses what the user wrote: each value that reads well is kept, each that does not
// takes its default and is reported (one line each), a line or comment that is not UTF-8 text is
// left out and reported, keys of a newer version are kept for the next save, and a file that is
// not TOML or UTF-8 text as it stands is copied to settings.toml.bad before any save may replace
// it. A file that is there but cannot be read is never replaced, nor one the user made read-only.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "preference_file.h"
#include "settings.h"

namespace rk::app {

inline constexpr const char* kSettingsFileName = "settings.toml";

// The file's path; none when the system gives no preference folder.
std::optional<std::filesystem::path> settings_path();

// What a load gave.
struct SettingsLoad {
  Settings settings;  // always sanitised
  // For stderr, in the order met: "Lumora Viewer settings: {problem}".
  std::vector<std::string> printed;
  // For the window, once: the file could not be used as it is and where it went.
  std::optional<std::string> notice;
  // False when the file must stay as it is this session: it is there but could not be read, or
  // it could not be kept before a save would replace it.
  bool may_save = true;
};

// The stored Settings with what the load met, printed on stderr. No preference folder, or no
// file: the defaults, silently.
SettingsLoad load_settings();
// The same for a given file, printing nothing.
SettingsLoad read_settings_file(const std::filesystem::path& file);
// Only the record of read_settings_file.
Settings load_settings_from(const std::filesystem::path& file);

// Writes the whole record through settings.toml.tmp. Every failure leaves the previous file as
// it was and names the file and the system's error.
std::expected<void, PreferenceSaveError> save_settings(const Settings& settings);

}  // namespace rk::app
