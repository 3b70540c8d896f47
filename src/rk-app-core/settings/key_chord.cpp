/*
 * Writes a key chord as text and reads it back. Writing uses one fixed modifier order, while
 * reading takes modifiers in any order, case or accepted spelling.
 */
#include "key_chord.h"

#include "rk-platform/utf8_text.h"

namespace rk::app {

std::string fmt_key_chord(const KeyChord& chord) {
  std::string out;
  if (chord.ctrl) out += "Ctrl+";
  if (chord.cmd) out += "Cmd+";
  if (chord.alt) out += "Alt+";
  if (chord.shift) out += "Shift+";
  out += key_name(chord.key);
  return out;
}

std::optional<KeyChord> parse_key_chord(std::string_view text) {
  KeyChord chord;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view piece = rk::platform::trim_white_space(
        text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    // The piece after the last plus is the key, and all before it must be modifiers. "ctl +
    // Shift+A" sets ctrl and shift, then reads "A" as the key.
    if (plus == std::string_view::npos) {
      const auto key = parse_key_name(piece);
      if (!key) return std::nullopt;
      chord.key = *key;
      return chord;
    }
    const std::string word = rk::platform::ascii_lower(piece);
    // A repeated modifier just sets its flag again; an unknown word rejects the whole text.
    if (word == "ctrl" || word == "ctl" || word == "control") {
      chord.ctrl = true;
    } else if (word == "shift") {
      chord.shift = true;
    } else if (word == "alt" || word == "opt" || word == "option") {
      chord.alt = true;
    } else if (word == "cmd" || word == "command" || word == "win" || word == "windows" ||
               word == "super" || word == "meta" || word == "logo") {
      chord.cmd = true;
    } else {
      return std::nullopt;
    }
    start = plus + 1;
  }
}

}  // namespace rk::app
