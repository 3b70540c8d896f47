#pragma once
// The preference files (settings.toml, keymap.toml): where they are, how they are read whole as
// text and how they are replaced. Main thread only; no lock is taken (with two instances the
// last completed replace wins).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rk-platform/io_error.h"

namespace rk::app {

// A preference file is small; anything larger is not one of ours and is not read.
inline constexpr std::uint64_t kMaxPreferenceFileBytes = 16 * 1024 * 1024;

// The file's path in the preference folder; none when the system gives no preference folder.
std::optional<std::filesystem::path> preference_file_path(std::string_view name);

// What reading a preference file found.
struct PreferenceText {
  enum class State {
    Text,        // text holds the file, less what is not UTF-8 text in it (left_out says what)
    Missing,     // nothing is there to lose: no file, a folder in its place, no preference folder
    NotText,     // read whole, but not UTF-8 and too large to be read around that
    Unreadable,  // there, but not read (no permission, too large, not a regular file): error says
  };
  State state = State::Missing;
  std::string text;
  // The parts of the file that were not UTF-8 text, one line each (see salvage_utf8_text); the
  // file is kept as NAME.bad before a save replaces it when there are any.
  std::vector<std::string> left_out;
  std::vector<std::uint8_t> bytes;  // the file as it is, when it was read (Text, NotText)
  std::optional<rk::platform::IoError> error;
};
PreferenceText read_preference_file(const std::filesystem::path& file);

// Where a file that could not be used as it is is kept before it is replaced: "NAME.bad" beside
// it. Keeping it replaces an older copy of that name.
std::filesystem::path kept_copy_path(const std::filesystem::path& file);
std::expected<void, rk::platform::IoError> keep_copy(const std::filesystem::path& file,
                                                     std::span<const std::uint8_t> bytes);

// A save that did not put its file in place: which file (empty when there is no preference
// folder) and what the system said, or that the file is read-only.
struct PreferenceSaveError {
  std::filesystem::path file;
  rk::platform::IoError error;
  bool read_only = false;
};

// Replaces the file with text through "NAME.tmp" beside it, so the old file stays whole when
// anything fails. A file the user made read-only is how they freeze it: it is never replaced
// (the rename would need only the folder's permission), and the failure says read_only.
std::expected<void, PreferenceSaveError> replace_preference_file(const std::filesystem::path& file,
                                                                 std::string_view text);

// Saves a preference file of the preference folder: creates the folder when missing (a failure
// there shows up as a failed write), then replaces the file.
std::expected<void, PreferenceSaveError> save_preference_file(std::string_view name,
                                                              std::string_view text);

}  // namespace rk::app
