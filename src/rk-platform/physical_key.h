#pragma once
// Physical keys as the window layer reports them: the key's place on the keyboard, named by the
// code values of the W3C UI Events specification ("KeyA", "ArrowLeft", "NumpadEnter"), whatever
// the keyboard layout prints on it. Keys the backend cannot place are Unidentified.
//
// Plain values; no thread rules.

#include <cstdint>

namespace rk::platform {

// clang-format off
enum class PhysicalKey : std::uint8_t {
  Unidentified,
  // Letters and digits of the main block.
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  // Punctuation.
  Backquote, Backslash, BracketLeft, BracketRight, Comma, Equal, Minus, Period, Quote,
  Semicolon, Slash, IntlBackslash,
  // Editing and whitespace.
  Backspace, Enter, Space, Tab, Delete, End, Home, Insert, PageDown, PageUp,
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Escape,
  // Modifiers and locks.
  AltLeft, AltRight, ControlLeft, ControlRight, ShiftLeft, ShiftRight, SuperLeft, SuperRight,
  CapsLock, NumLock, ScrollLock, ContextMenu,
  // Function keys.
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  // The numeric keypad.
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadDecimal, NumpadDivide, NumpadEnter, NumpadMultiply, NumpadSubtract,
  NumpadEqual, NumpadComma,
  // System keys.
  PrintScreen, Pause, Help,
};
// clang-format on

}  // namespace rk::platform
