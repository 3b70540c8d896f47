#pragma once
// The preference files (settings.toml, keymap.toml): where they are, how they are read whole as
// text and how they are replaced. Main thread only; no lock is taken (with two instances the
// last completed replace wins).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rk::app {

// A preference file is small; anything larger is not one of ours and is not read.
inline constexpr std::uint64_t kMaxPreferenceFileBytes = 16 * 1024 * 1024;

// The file's path in the preference folder; none when the system gives no preference folder.
std::optional<std::filesystem::path> preference_file_path(std::string_view name);

// The whole file as UTF-8 text; none when it is missing, unreadable, too large or not UTF-8.
std::optional<std::string> read_preference_text(const std::filesystem::path& file);

// Replaces the file with text through "NAME.tmp" beside it, so the old file stays whole when
// anything fails. True only when the new file is in place.
bool replace_preference_file(const std::filesystem::path& file, std::string_view text);

// Saves a preference file of the preference folder: creates the folder when missing (a failure
// there shows up as a failed write), then replaces the file. False when there is no folder.
bool save_preference_file(std::string_view name, std::string_view text);

}  // namespace rk::app
