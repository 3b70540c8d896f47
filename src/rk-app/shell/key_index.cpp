/*
 * Turns a window's physical key into the key map's code in two stages: runs of neighbouring keys
 * (letters, digits, keypad digits, F1 to F12) by arithmetic, then the remaining keys one by one in
 * a switch. A key that neither stage names gives nullopt. No state is kept, so calls may come in
 * any order.
 */
#include "rk-app/shell/key_index.h"

namespace rk::app {

std::optional<KeyCode> key_index_of(platform::PhysicalKey key) {
  using P = platform::PhysicalKey;
  // Distance from the first key of a run. It is right only while PhysicalKey numbers each run in
  // order and without gaps: KeyC gives 2, and 'A' + 2 is 'C'.
  const auto offset = [&](P first) { return static_cast<int>(key) - static_cast<int>(first); };
  if (key >= P::KeyA && key <= P::KeyZ) return letter_key(static_cast<char>('A' + offset(P::KeyA)));
  if (key >= P::Digit0 && key <= P::Digit9) return digit_key(offset(P::Digit0));
  if (key >= P::Numpad0 && key <= P::Numpad9) return numpad_key(offset(P::Numpad0));
  // Function keys count from 1, not 0: F1 has offset 0 and passes 1, F12 has offset 11 and passes
  // 12.
  if (key >= P::F1 && key <= P::F12) return function_key(1 + offset(P::F1));
  // clang-format off
  switch (key) {
    case P::Backquote: return KeyCode::Backquote;
    case P::Backslash: return KeyCode::Backslash;
    case P::BracketLeft: return KeyCode::BracketLeft;
    case P::BracketRight: return KeyCode::BracketRight;
    case P::Comma: return KeyCode::Comma;
    case P::Equal: return KeyCode::Equal;
    case P::Minus: return KeyCode::Minus;
    case P::Period: return KeyCode::Period;
    case P::Quote: return KeyCode::Quote;
    case P::Semicolon: return KeyCode::Semicolon;
    case P::Slash: return KeyCode::Slash;
    case P::Backspace: return KeyCode::Backspace;
    case P::Enter: return KeyCode::Enter;
    case P::Space: return KeyCode::Space;
    case P::Tab: return KeyCode::Tab;
    case P::Delete: return KeyCode::Delete;
    case P::End: return KeyCode::End;
    case P::Home: return KeyCode::Home;
    case P::Insert: return KeyCode::Insert;
    case P::PageDown: return KeyCode::PageDown;
    case P::PageUp: return KeyCode::PageUp;
    case P::ArrowDown: return KeyCode::Down;
    case P::ArrowLeft: return KeyCode::Left;
    case P::ArrowRight: return KeyCode::Right;
    case P::ArrowUp: return KeyCode::Up;
    case P::NumpadAdd: return KeyCode::NumpadAdd;
    case P::NumpadDecimal: return KeyCode::NumpadDecimal;
    case P::NumpadDivide: return KeyCode::NumpadDivide;
    case P::NumpadEnter: return KeyCode::NumpadEnter;
    case P::NumpadMultiply: return KeyCode::NumpadMultiply;
    case P::NumpadSubtract: return KeyCode::NumpadSubtract;
    case P::Escape: return KeyCode::Esc;
    // A key added to PhysicalKey outside the runs above ends here and stays unbindable until it
    // gets a case of its own.
    default: return std::nullopt;
  }
  // clang-format on
}

}  // namespace rk::app
