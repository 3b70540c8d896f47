/*
 * Translates between KeyCode values and their names. The name table is ordered by enum value, so
 * printing is a direct lookup and parsing is a scan whose position is the key. Further spellings
 * are tried only after the canonical names, and only ASCII case is ignored.
 */
#include "key_code.h"

#include <array>

#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

// Rows must stand in KeyCode order: row 32 is "0", 42 "Numpad0", 52 "A" and 78 "F1". A missing row
// still compiles; it shifts the names after it and leaves the last one empty.
constexpr std::array<std::string_view, kKeyCodeCount> kNames = {
    "Space",
    "Backspace",
    "Enter",
    "NumpadEnter",
    "Esc",
    "Tab",
    "Delete",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "Left",
    "Right",
    "Up",
    "Down",
    "=",
    "-",
    ",",
    ".",
    "/",
    "\\",
    ";",
    "'",
    "[",
    "]",
    "`",
    "NumpadAdd",
    "NumpadSubtract",
    "NumpadMultiply",
    "NumpadDivide",
    "NumpadDecimal",
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
    "9",
    "Numpad0",
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
};

// The spelling is compared byte for byte with lowered input, so a capital letter in it would never
// match.
struct Alias {
  std::string_view spelling;  // lower case
  KeyCode key;
};

// Spellings besides the canonical names.
constexpr Alias kAliases[] = {
    {"return", KeyCode::Enter},        {"escape", KeyCode::Esc},
    {"del", KeyCode::Delete},          {"ins", KeyCode::Insert},
    {"pgup", KeyCode::PageUp},         {"pgdn", KeyCode::PageDown},
    {"plus", KeyCode::Equal},          {"equal", KeyCode::Equal},
    {"minus", KeyCode::Minus},         {"comma", KeyCode::Comma},
    {"period", KeyCode::Period},       {"slash", KeyCode::Slash},
    {"backslash", KeyCode::Backslash}, {"semicolon", KeyCode::Semicolon},
    {"quote", KeyCode::Quote},
};

// a equals the lower-case text b when A-Z of a are lowered.
bool equals_lowered(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

// There is no range check, so key must be below kKeyCodeCount. The view points at static text and
// stays valid.
std::string_view key_name(KeyCode key) { return kNames[static_cast<std::size_t>(key)]; }

std::optional<KeyCode> parse_key_name(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // "PgDn" becomes "pgdn", matches no canonical name and is then found among the aliases as
  // PageDown.
  const std::string lower = rk::platform::ascii_lower(text);
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    if (equals_lowered(kNames[i], lower)) return static_cast<KeyCode>(i);
  }
  for (const auto& alias : kAliases) {
    if (alias.spelling == lower) return alias.key;
  }
  return std::nullopt;
}

}  // namespace rk::app
