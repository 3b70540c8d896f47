/*
 * Writes a key map as TOML text and lays such a text over an existing key map. Reading parses the
 * whole text first, then takes the entries of the keys table in id order, replaces one action's
 * list at a time and rebuilds the chord index once at the end. A bad entry becomes a warning and
 * the rest still count; a parse error or a missing keys table returns before the key map is
 * touched.
 */
#include "keymap_toml.h"

#include <fmt/format.h>

#include <algorithm>

#include "preference_toml.h"
#include "rk-platform/product.h"
#include "toml_writer.h"

namespace rk::app {

std::string keymap_to_toml(const Keymap& keymap) {
  std::vector<Action> actions(kAllActions.begin(), kAllActions.end());
  // Sorting by id keeps the file's order independent of the order of kAllActions.
  std::sort(actions.begin(), actions.end(),
            [](Action a, Action b) { return action_id(a) < action_id(b); });
  TomlWriter out;
  out.table("keys");
  for (const Action action : actions) {
    std::vector<std::string> chords;
    for (const KeyChord& chord : keymap.bindings(action)) {
      chords.push_back(TomlWriter::string_value(fmt_key_chord(chord)));
    }
    out.key_value(action_id(action), TomlWriter::array_value(chords));
  }
  // The writer opens every table with an empty line; this file's table follows the header.
  std::string document = out.take();
  // Takes off one character unchecked, so the table must stay the first thing written.
  document.erase(0, 1);
  return fmt::format("# {} keymap (preferences only, never viewing data)\n{}",
                     rk::platform::kProductName, document);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control character
    // below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += text[i];
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == 0) {
      out += "\\0";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // The C1 control characters U+0080..U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      // The second byte has been written as the code point (C2 85 is U+0085), so it must not be
      // copied again.
      ++i;
    } else {
      out += text[i];
    }
  }
  out += '"';
  return out;
}

std::vector<std::string> apply_keymap_toml(Keymap& keymap, std::string_view text) {
  auto root = parse_preference_toml(text);
  if (!root) return {fmt::format("ignoring config (parse error: {})", root.error())};
  const toml::table* keys = (*root)["keys"].as_table();
  if (!keys) return {};

  std::vector<std::string> warnings;
  std::vector<std::pair<std::string, const toml::node*>> entries;
  // The pointers lead into root, which has to outlive the loop below.
  for (const auto& [key, value] : *keys) entries.emplace_back(std::string(key.str()), &value);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  for (const auto& [id, value] : entries) {
    const auto action = action_with_id(id);
    if (!action) {
      warnings.push_back(fmt::format("unknown action {} ignored", debug_quoted(id)));
      continue;
    }
    std::vector<std::string_view> texts;
    if (const auto* single = value->as_string()) {
      texts.push_back(single->get());
    } else if (const auto* array = value->as_array()) {
      for (const auto& element : *array) {
        if (const auto* s = element.as_string()) texts.push_back(s->get());
      }
    } else {
      warnings.push_back(fmt::format("{}: expected a key string or array of strings", id));
      // The action keeps the chords it had.
      continue;
    }
    std::vector<KeyChord> chords;
    for (const auto chord_text : texts) {
      if (const auto chord = parse_key_chord(chord_text)) {
        chords.push_back(*chord);
      } else {
        warnings.push_back(fmt::format("{}: unrecognized key {}", id, debug_quoted(chord_text)));
      }
    }
    // An empty list is applied too: [] unbinds the action, and so does an entry with no recognized
    // chord.
    keymap.replace_bindings(*action, std::move(chords));
  }
  // Contests are judged on the final lists, so a chord the file moves from one action to another
  // raises no warning.
  auto rebuild = keymap.rebuild_chord_index();
  warnings.insert(warnings.end(), rebuild.begin(), rebuild.end());
  return warnings;
}

}  // namespace rk::app
