#pragma once
// keymap.toml as text: the key map written with all 61 actions, and a user's file laid over a
// key map entry by entry. Pure functions; the file itself is handled by keymap_file.h.

#include <string>
#include <string_view>
#include <vector>

#include "keymap.h"

namespace rk::app {

// "# Lumora Viewer keymap (preferences only, never viewing data)", then the table [keys] with
// every action id in ascending byte order, each mapped to the array of its chord texts ("[]"
// for an unbound action; from two chords on, one chord a line).
std::string keymap_to_toml(const Keymap& keymap);

// Lays the `keys` table of a TOML document over the key map: each listed action id gets the
// chords its value names (one text, or an array whose non-string elements are skipped); actions
// the file does not list keep theirs. Returns the problems in the order they arose:
//   "ignoring config (parse error: {})"      the text is not TOML; nothing changes
//   "unknown action {} ignored"              the id is quoted
//   "{}: expected a key string or array of strings"
//   "{}: unrecognized key {}"                the chord text is quoted
// followed by the rebuild's "key {} bound to both {} and {} (keeping {})".
std::vector<std::string> apply_keymap_toml(Keymap& keymap, std::string_view text);

// text in double quotes, with a double quote, a backslash or a control character inside
// escaped by a backslash (\t \r \n \0, others as \u{hex}).
std::string debug_quoted(std::string_view text);

}  // namespace rk::app
