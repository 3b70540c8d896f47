#pragma once
// The 90 keys the viewer can bind, each named by its legend on a US keyboard layout. The shell
// maps the window system's physical keys to these.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rk::app {

enum class KeyCode : std::uint8_t {
  Space = 0,
  Backspace,
  Enter,
  NumpadEnter,
  Esc,
  Tab,
  Delete,
  Insert,
  Home,
  End,
  PageUp = 10,
  PageDown,
  Left,
  Right,
  Up,
  Down,
  Equal,       // "=": right of 0, the shifted "+"
  Minus,       // "-"
  Comma,       // ","
  Period,      // "."
  Slash = 20,  // "/"
  Backslash,   // "\": above Enter
  Semicolon,   // ";"
  Quote,       // "'": left of Enter
  BracketLeft,
  BracketRight,
  Backquote,  // "`": left of 1
  NumpadAdd,
  NumpadSubtract,
  NumpadMultiply,
  NumpadDivide = 30,
  NumpadDecimal,
  Digit0 = 32,  // the main row's digits 0..9: 32..41
  Digit9 = 41,
  Numpad0 = 42,  // 42..51
  Numpad9 = 51,
  A = 52,  // the letters A..Z: 52..77
  Z = 77,
  F1 = 78,  // F1..F12: 78..89
  F11 = 88,
  F12 = 89,
};

inline constexpr std::size_t kKeyCodeCount = 90;

constexpr KeyCode digit_key(int digit) { return static_cast<KeyCode>(32 + digit); }
constexpr KeyCode numpad_key(int digit) { return static_cast<KeyCode>(42 + digit); }
constexpr KeyCode letter_key(char upper) { return static_cast<KeyCode>(52 + (upper - 'A')); }
constexpr KeyCode function_key(int n) { return static_cast<KeyCode>(78 + n - 1); }

// The canonical name: "Space", "NumpadEnter", "=", "A", "F11" ... (every numeric-keypad key's
// name begins with "Numpad").
std::string_view key_name(KeyCode key);

// One key name in any ASCII case, canonical or one of its other spellings ("return", "pgdn",
// "plus", "escape" ...). Not trimmed: " F11" is no key. A lone "+" is no key.
std::optional<KeyCode> parse_key_name(std::string_view text);

}  // namespace rk::app
