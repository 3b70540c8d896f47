#pragma once
// A key with the modifiers held when it was pressed, and its text form ("Ctrl+Shift+C"), which
// keymap.toml stores and menus, help rows and the shortcut editor show.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "key_code.h"

namespace rk::app {

// Left and right modifier keys are not told apart.
struct KeyChord {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool cmd = false;  // the super ("Windows logo") modifier
  KeyCode key = KeyCode::Space;

  bool operator==(const KeyChord&) const = default;

  // A small dense number for table lookups: key x 16 + the four modifier bits.
  std::size_t index() const {
    return static_cast<std::size_t>(key) * 16 + (ctrl ? 1 : 0) + (shift ? 2 : 0) + (alt ? 4 : 0) +
           (cmd ? 8 : 0);
  }
};

inline constexpr std::size_t kChordIndexCount = kKeyCodeCount * 16;

// "Ctrl+", "Cmd+", "Alt+", "Shift+" in that order for the modifiers held, then the key's
// canonical name, whatever order the chord was typed in.
std::string fmt_key_chord(const KeyChord& chord);

// Modifier words (ctrl ctl control / shift / alt opt option / cmd command win windows super meta
// logo, any ASCII case, repeats allowed) joined by "+" before one key name; blanks around each
// piece are ignored. An empty piece or an unknown word fails the whole text.
std::optional<KeyChord> parse_key_chord(std::string_view text);

}  // namespace rk::app

template <>
struct std::hash<rk::app::KeyChord> {
  std::size_t operator()(const rk::app::KeyChord& chord) const noexcept { return chord.index(); }
};
