/*
 * Turns undo entries and paths into text for the user: a delete brings its stored name, a rotation
 * has its name taken from the path, and both are shortened before they enter the menu label.
 */
#include "rk-app-core/commands/undo_entry.h"

#include <fmt/format.h>

#include "rk-platform/utf8_text.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

// Head, tail and the "…" add up to 32, the longest name left whole, so change the three together.
// A 40-character name keeps characters 0 to 22 and 32 to 39.
constexpr std::size_t kMenuNameChars = 32;
constexpr std::size_t kMenuHeadChars = 23;
constexpr std::size_t kMenuTailChars = 8;

}  // namespace

std::string file_display_name(const std::filesystem::path& path) {
  const auto name = path.filename();
  return rk::source::lossy_path_text(name.empty() ? path : name);
}

std::string undo_menu_label(const UndoEntry& entry) {
  if (const auto* restore = std::get_if<RestoreFromTrash>(&entry)) {
    return fmt::format("Undo Delete {}", shorten_for_menu(restore->name));
  }
  return fmt::format("Undo Rotate {}",
                     shorten_for_menu(file_display_name(std::get<RevertRotation>(entry).path)));
}

std::string shorten_for_menu(std::string_view text) {
  const auto chars = rk::platform::utf8_chars(text);
  if (chars.size() <= kMenuNameChars) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < kMenuHeadChars; ++i) out += chars[i].bytes;
  out += "\u2026";
  for (std::size_t i = chars.size() - kMenuTailChars; i < chars.size(); ++i) out += chars[i].bytes;
  return out;
}

}  // namespace rk::app
