/*
 * Loads the key map by laying the user's file over the defaults, and saves it back as TOML.
 * Loading reads the text, applies it, keeps a copy of the file when part of it could not be used,
 * and last restores the expected chords. Problems are collected as lines in the order they are
 * met, and load_keymap sends them to stderr.
 */
#include "keymap_file.h"

#include <fmt/format.h>

#include <cstdio>

#include "keymap_toml.h"
#include "preference_file.h"
#include "preference_toml.h"
#include "rk-platform/product.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

std::optional<std::filesystem::path> keymap_path() { return preference_file_path(kKeymapFileName); }

void restore_expected_chords(Keymap& keymap) {
  struct ShiftedPan {
    KeyCode key;
    Action action;
  };
  for (const ShiftedPan pan :
       {ShiftedPan{KeyCode::Left, Action::PanLeft}, ShiftedPan{KeyCode::Right, Action::PanRight}}) {
    const KeyChord plain{.key = pan.key};
    const KeyChord shifted{.shift = true, .key = pan.key};
    // Needs a current index on entry. Adding Shift+Left makes it stale, but the pass for Right
    // asks only about Right and Shift+Right, so one rebuild after the loop is enough. A map with
    // nothing bound stays that way.
    if (!keymap.index_empty() && !keymap.action_for_chord(shifted) &&
        keymap.action_for_chord(plain) == pan.action) {
      auto chords = keymap.bindings(pan.action);
      chords.push_back(shifted);
      keymap.replace_bindings(pan.action, std::move(chords));
    }
  }
  keymap.rebuild_chord_index();

  const KeyChord bare_f{.key = letter_key('F')};
  if (!keymap.action_for_chord(bare_f) && !keymap.bindings(Action::Fullscreen).empty()) {
    auto chords = keymap.bindings(Action::Fullscreen);
    // The front is slot 0, so F becomes the chord shown in menus: a list of F11 alone turns into
    // F, F11.
    chords.insert(chords.begin(), bare_f);
    keymap.replace_bindings(Action::Fullscreen, std::move(chords));
  }
  keymap.rebuild_chord_index();
}

Keymap load_keymap_from(const std::filesystem::path& file, std::vector<std::string>& printed) {
  Keymap keymap = default_keymap();
  const auto print = [&](std::string_view line) {
    printed.push_back(fmt::format("{} keymap: {}", rk::platform::kProductName, line));
  };
  // A file the reader cannot use at all is kept before the shortcut editor's next save.
  const auto keep = [&](std::span<const std::uint8_t> bytes) {
    const std::string kept = rk::source::lossy_path_text(kept_copy_path(file));
    if (auto copied = keep_copy(file, bytes); !copied) {
      print(fmt::format("cannot keep a copy as {}: {}", kept, copied.error().text()));
    } else {
      print(fmt::format("the file as it was is kept as {}", kept));
    }
  };
  PreferenceText read = read_preference_file(file);
  if (read.state == PreferenceText::State::NotText) {
    print("ignoring config (not UTF-8 text)");
    keep(read.bytes);
    return keymap;
  }
  // These defaults skip restore_expected_chords and print nothing.
  if (read.state != PreferenceText::State::Text) return keymap;
  for (const auto& part : read.left_out) print(part);
  for (const auto& warning : apply_keymap_toml(keymap, read.text)) print(warning);
  // The text is parsed again just to learn whether it is TOML at all. A valid file with an unknown
  // action or key gets its warnings but no copy.
  if (!read.left_out.empty() || !parse_preference_toml(read.text)) keep(read.bytes);
  restore_expected_chords(keymap);
  return keymap;
}

Keymap load_keymap() {
  const auto file = keymap_path();
  if (!file) return default_keymap();
  std::vector<std::string> printed;
  Keymap keymap = load_keymap_from(*file, printed);
  for (const auto& line : printed) std::fprintf(stderr, "%s\n", line.c_str());
  return keymap;
}

std::expected<void, PreferenceSaveError> save_keymap(const Keymap& keymap) {
  return save_preference_file(kKeymapFileName, keymap_to_toml(keymap));
}

}  // namespace rk::app
