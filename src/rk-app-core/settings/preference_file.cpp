#include "preference_file.h"

#include "rk-platform/files.h"
#include "rk-platform/preference_folder.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

std::optional<std::filesystem::path> preference_file_path(std::string_view name) {
  auto folder = rk::platform::preference_folder();
  if (!folder) return std::nullopt;
  return *folder / name;
}

std::optional<std::string> read_preference_text(const std::filesystem::path& file) {
  auto bytes = rk::platform::read_file(file, kMaxPreferenceFileBytes);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!rk::platform::is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool replace_preference_file(const std::filesystem::path& file, std::string_view text) {
  return rk::platform::replace_file_atomically(file, text).has_value();
}

bool save_preference_file(std::string_view name, std::string_view text) {
  const auto file = preference_file_path(name);
  if (!file) return false;
  (void)rk::platform::ensure_preference_folder();
  return replace_preference_file(*file, text);
}

}  // namespace rk::app
