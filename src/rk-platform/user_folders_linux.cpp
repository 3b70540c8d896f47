/*
 * Finds the home and Pictures folders from environment variables and the user-dirs.dirs file. The
 * home folder is settled first, because it is the base of the default config path, of "$HOME"
 * values and of the final fallback. Nothing is cached, so each call sees the current environment
 * and file.
 */
#include <fstream>
#include <string>

#include "env.h"
#include "user_folders.h"

namespace rk::platform {

namespace {

// A value of user-dirs.dirs: "$HOME/Pictures" or "/abs/path" in double quotes, with backslash
// escapes; none for anything else (a relative path is not allowed there).
std::optional<std::filesystem::path> user_dir_value(std::string_view value,
                                                    const std::filesystem::path& home) {
  // The size test keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text.push_back(value[i]);
  }
  constexpr std::string_view kHome = "$HOME";
  // The name must end there or at a slash, so "$HOMER/x" is not taken for the home folder.
  if (text.starts_with(kHome) && (text.size() == kHome.size() || text[kHome.size()] == '/')) {
    // relative_path drops the leading slash; joining "/home/u" with "/Pictures" would otherwise
    // discard the home part and give "/Pictures".
    return home / std::filesystem::path(text.substr(kHome.size())).relative_path();
  }
  if (!text.empty() && text.front() == '/') return std::filesystem::path(text);
  return std::nullopt;
}

std::filesystem::path config_home(const std::filesystem::path& home) {
  if (auto xdg = env_value("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    return *xdg;
  return home / ".config";
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  auto home = env_value("HOME");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

std::optional<std::filesystem::path> pictures_folder_candidate() {
  const auto home = home_folder();
  if (!home) return std::nullopt;
  if (auto set = env_value("XDG_PICTURES_DIR"); set && !set->empty() && (*set)[0] == '/') {
    return std::filesystem::path(*set);
  }
  // A file that cannot be opened makes the first getline fail, which leads to the fallback below.
  std::ifstream dirs(config_home(*home) / "user-dirs.dirs");
  std::optional<std::filesystem::path> found;
  std::string line;
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  while (std::getline(dirs, line)) {
    if (!line.starts_with(kKey)) continue;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    // The last valid line wins.
    if (auto value = user_dir_value(std::string_view(line).substr(kKey.size()), *home)) {
      found = std::move(value);
    }
  }
  return found ? *found : *home / "Pictures";
}

}  // namespace rk::platform
