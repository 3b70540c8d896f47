/*
 * Checks the key table from both sides: keys that must map are compared through key_name, so the
 * code and its printed name are tested together, and keys that must not map have to come back
 * empty.
 */
#include "rk-app/shell/key_index.h"

#include <gtest/gtest.h>

namespace rk::app {
namespace {

using P = platform::PhysicalKey;

TEST(KeyIndex, PhysicalKeysTakeTheKeyMapsNames) {
  // The keys of the switch are all listed, while the runs are sampled. Letters, digits and
  // function keys have both ends here, so a wrong starting point or a gap in the numbering gives
  // the last key a wrong name.
  const std::pair<P, const char*> table[] = {
      {P::KeyA, "A"},
      {P::KeyZ, "Z"},
      {P::Digit0, "0"},
      {P::Digit9, "9"},
      {P::Numpad0, "Numpad0"},
      {P::Numpad7, "Numpad7"},
      {P::F1, "F1"},
      {P::F12, "F12"},
      {P::Backquote, "`"},
      {P::Backslash, "\\"},
      {P::BracketLeft, "["},
      {P::BracketRight, "]"},
      {P::Comma, ","},
      {P::Equal, "="},
      {P::Minus, "-"},
      {P::Period, "."},
      {P::Quote, "'"},
      {P::Semicolon, ";"},
      {P::Slash, "/"},
      {P::Backspace, "Backspace"},
      {P::Enter, "Enter"},
      {P::Space, "Space"},
      {P::Tab, "Tab"},
      {P::Delete, "Delete"},
      {P::End, "End"},
      {P::Home, "Home"},
      {P::Insert, "Insert"},
      {P::PageDown, "PageDown"},
      {P::PageUp, "PageUp"},
      {P::ArrowDown, "Down"},
      {P::ArrowLeft, "Left"},
      {P::ArrowRight, "Right"},
      {P::ArrowUp, "Up"},
      {P::NumpadAdd, "NumpadAdd"},
      {P::NumpadDecimal, "NumpadDecimal"},
      {P::NumpadDivide, "NumpadDivide"},
      {P::NumpadEnter, "NumpadEnter"},
      {P::NumpadMultiply, "NumpadMultiply"},
      {P::NumpadSubtract, "NumpadSubtract"},
      {P::Escape, "Esc"},
  };
  for (const auto& [physical, name] : table) {
    const auto key = key_index_of(physical);
    // Has to be an ASSERT: the next line dereferences the optional, which is undefined behaviour
    // when it is empty.
    ASSERT_TRUE(key) << name;
    EXPECT_EQ(key_name(*key), name);
  }
}

TEST(KeyIndex, KeysTheKeyMapCannotBindHaveNoIndex) {
  // F13 tests the upper bound of the F1 to F12 run, and the two keypad keys show that only the
  // listed keypad operators map.
  for (P physical : {P::Unidentified, P::IntlBackslash, P::AltLeft, P::ControlRight, P::ShiftLeft,
                     P::SuperRight, P::CapsLock, P::NumLock, P::ContextMenu, P::F13, P::F24,
                     P::NumpadEqual, P::NumpadComma, P::PrintScreen, P::Help}) {
    // The key's number is printed on failure, as this list carries no names.
    EXPECT_FALSE(key_index_of(physical)) << static_cast<int>(physical);
  }
}

}  // namespace
}  // namespace rk::app
