/*
 * Turns settings.toml into a sanitised Settings record plus a report of what went wrong, and
 * writes the record back. A load goes from the file's bytes to text, from text to a record, and
 * last through sanitize_settings; each stage adds its messages to one SettingsLoad. A file that is
 * damaged as a whole is copied aside during the load, so the copy exists before a later save can
 * replace the original. If that copy fails, or the file cannot be read, may_save turns false.
 */
#include "settings_file.h"

#include <fmt/format.h>

#include <cstdio>

#include "rk-platform/product.h"
#include "rk-source/unicode_text.h"
#include "settings_sanitize.h"
#include "settings_toml.h"

namespace rk::app {

namespace {

std::string printed_line(std::string_view problem) {
  return fmt::format("{} settings: {}", rk::platform::kProductName, problem);
}

// A file that is not TOML as it stands is kept before anything replaces it; when it cannot be,
// nothing may replace it.
void keep_unusable_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                        SettingsLoad& load) {
  const std::string shown = rk::source::lossy_path_text(file);
  const std::string kept = rk::source::lossy_path_text(kept_copy_path(file));
  // Copies the bytes as they were read, not the salvaged text, so what was left out survives in
  // the copy.
  if (auto copied = keep_copy(file, bytes); !copied) {
    load.printed.push_back(printed_line(
        fmt::format("cannot keep a copy of {} as {} ({}); the file is left as it is and settings "
                    "are not saved this session",
                    shown, kept, copied.error().text())));
    load.notice = "Settings file damaged: changes won't be saved";
    load.may_save = false;
    return;
  }
  load.printed.push_back(printed_line(fmt::format("{} as it was is kept as {}", shown, kept)));
  load.notice = fmt::format("Settings file damaged: a copy is kept as {}",
                            rk::source::lossy_path_text(kept_copy_path(file).filename()));
}

}  // namespace

std::optional<std::filesystem::path> settings_path() {
  return preference_file_path(kSettingsFileName);
}

SettingsLoad load_settings() {
  SettingsLoad load;
  if (const auto file = settings_path()) {
    load = read_settings_file(*file);
  } else {
    // read_settings_file sanitises its own result; without a path it never runs, so the defaults
    // are sanitised here.
    sanitize_settings(load.settings);
  }
  for (const auto& line : load.printed) std::fprintf(stderr, "%s\n", line.c_str());
  return load;
}

SettingsLoad read_settings_file(const std::filesystem::path& file) {
  SettingsLoad load;
  const std::string shown = rk::source::lossy_path_text(file);
  PreferenceText read = read_preference_file(file);
  switch (read.state) {
    case PreferenceText::State::Missing:
      break;
    case PreferenceText::State::Unreadable:
      load.printed.push_back(printed_line(
          fmt::format("cannot read {} ({}); every setting takes its default, and the file is left "
                      "as it is: settings are not saved this session",
                      shown, read.error->text())));
      load.notice = "Settings file can't be read: changes won't be saved";
      load.may_save = false;
      break;
    case PreferenceText::State::NotText:
      load.printed.push_back(printed_line(
          fmt::format("{} is not UTF-8 text; every setting takes its default", shown)));
      keep_unusable_file(file, read.bytes, load);
      break;
    case PreferenceText::State::Text: {
      for (const auto& part : read.left_out) load.printed.push_back(printed_line(part));
      SettingsRead from_text = settings_from_toml(read.text);
      load.settings = std::move(from_text.settings);
      if (from_text.syntax_error && from_text.problems.empty()) {
        load.printed.push_back(
            printed_line(fmt::format("{} is not TOML ({}); every setting takes its default", shown,
                                     *from_text.syntax_error)));
      }
      for (const auto& problem : from_text.problems) load.printed.push_back(printed_line(problem));
      // A value that is merely wrong, such as info_opacity = 300, is reported but makes no copy.
      if (from_text.syntax_error || !read.left_out.empty()) {
        keep_unusable_file(file, read.bytes, load);
      }
      break;
    }
  }
  sanitize_settings(load.settings);
  return load;
}

Settings load_settings_from(const std::filesystem::path& file) {
  return read_settings_file(file).settings;
}

// Knows nothing of SettingsLoad::may_save: the caller must check it before saving.
std::expected<void, PreferenceSaveError> save_settings(const Settings& settings) {
  return save_preference_file(kSettingsFileName, settings_to_toml(settings));
}

}  // namespace rk::app
