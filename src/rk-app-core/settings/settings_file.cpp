#include "settings_file.h"

#include "preference_file.h"
#include "settings_sanitize.h"
#include "settings_toml.h"

namespace rk::app {

std::optional<std::filesystem::path> settings_path() {
  return preference_file_path(kSettingsFileName);
}

Settings load_settings() {
  const auto file = settings_path();
  if (!file) {
    Settings defaults;
    sanitize_settings(defaults);
    return defaults;
  }
  return load_settings_from(*file);
}

Settings load_settings_from(const std::filesystem::path& file) {
  Settings settings;
  if (const auto text = read_preference_text(file)) {
    if (auto read = settings_from_toml(*text)) settings = std::move(*read);
  }
  sanitize_settings(settings);
  return settings;
}

bool save_settings(const Settings& settings) {
  const auto text = settings_to_toml(settings);
  if (!text) return false;
  return save_preference_file(kSettingsFileName, *text);
}

}  // namespace rk::app
