/*
 * Locates, reads and replaces preference files. A read does not fail outright: it returns a
 * PreferenceText whose state tells a missing file from an unreadable one and usable text from
 * bytes that are not text. A save finds the folder, tries to create it, turns down a read-only
 * file and then replaces the file atomically. Saving does not call keep_copy, so a caller that
 * wants the old bytes kept does that first.
 */
#include "preference_file.h"

#include <system_error>

#include "preference_toml.h"
#include "rk-platform/files.h"
#include "rk-platform/preference_folder.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

// A read that found nothing a save could destroy.
bool nothing_there(const rk::platform::IoError& error) {
  if (error.kind() == rk::platform::IoErrorKind::NotFound) return true;
  // A folder in the file's place, or a plain file where the path needs a folder, also counts as
  // nothing there.
  const auto code = error.os_code();
  return code && (*code == static_cast<int>(std::errc::is_a_directory) ||
                  *code == static_cast<int>(std::errc::not_a_directory));
}

}  // namespace

std::optional<std::filesystem::path> preference_file_path(std::string_view name) {
  auto folder = rk::platform::preference_folder();
  if (!folder) return std::nullopt;
  return *folder / name;
}

PreferenceText read_preference_file(const std::filesystem::path& file) {
  PreferenceText read;
  auto bytes = rk::platform::read_file(file, kMaxPreferenceFileBytes);
  if (!bytes) {
    // The state is chosen before the error is moved out on the next line.
    read.state = nothing_there(bytes.error()) ? PreferenceText::State::Missing
                                              : PreferenceText::State::Unreadable;
    read.error = std::move(bytes.error());
    return read;
  }
  // The text is copied before the bytes are moved into the result, which keeps them for a later
  // keep_copy.
  std::string text(bytes->begin(), bytes->end());
  read.bytes = std::move(*bytes);
  if (rk::platform::is_valid_utf8(text)) {
    read.state = PreferenceText::State::Text;
    read.text = std::move(text);
  } else if (auto salvaged = salvage_utf8_text(text)) {
    read.state = PreferenceText::State::Text;
    read.text = std::move(salvaged->text);
    read.left_out = std::move(salvaged->left_out);
  } else {
    read.state = PreferenceText::State::NotText;
  }
  return read;
}

std::filesystem::path kept_copy_path(const std::filesystem::path& file) {
  std::filesystem::path copy = file;
  // Appends to the whole name, so keymap.toml becomes keymap.toml.bad and keeps its extension.
  copy += ".bad";
  return copy;
}

std::expected<void, rk::platform::IoError> keep_copy(const std::filesystem::path& file,
                                                     std::span<const std::uint8_t> bytes) {
  return rk::platform::replace_file_atomically(kept_copy_path(file), bytes);
}

std::expected<void, PreferenceSaveError> replace_preference_file(const std::filesystem::path& file,
                                                                 std::string_view text) {
  if (rk::platform::is_read_only_file(file)) {
    return std::unexpected(PreferenceSaveError{
        file,
        rk::platform::IoError(rk::platform::IoErrorKind::PermissionDenied, "the file is read-only"),
        true});
  }
  auto replaced = rk::platform::replace_file_atomically(file, text);
  // read_only stays false here, which tells a failed write from a file frozen by its user.
  if (!replaced) return std::unexpected(PreferenceSaveError{file, std::move(replaced.error())});
  return {};
}

std::expected<void, PreferenceSaveError> save_preference_file(std::string_view name,
                                                              std::string_view text) {
  auto folder = rk::platform::preference_folder();
  // The path is empty because without a folder there is no file to name.
  if (!folder) return std::unexpected(PreferenceSaveError{{}, std::move(folder.error())});
  (void)rk::platform::ensure_preference_folder();
  return replace_preference_file(*folder / name, text);
}

}  // namespace rk::app
