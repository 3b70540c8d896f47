/*
 * Checks that keys and chords survive the trip to text and back, and that spelling tables accept
 * and refuse what they should. The exhaustive tests walk each key value below kKeyCodeCount, the
 * chord ones with all 16 modifier sets, so a key counted there without a row in the name table
 * fails. The small chord helper builds the expected values.
 */
#include "rk-app-core/settings/key_chord.h"

#include <gtest/gtest.h>

#include <set>

#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

KeyChord chord(KeyCode key, bool ctrl = false, bool shift = false, bool alt = false,
               bool cmd = false) {
  return {.ctrl = ctrl, .shift = shift, .alt = alt, .cmd = cmd, .key = key};
}

TEST(KeyCodeTest, NinetyDistinctNamesThatReadBack) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    const auto key = static_cast<KeyCode>(i);
    const std::string name(key_name(key));
    names.insert(key_name(key));
    EXPECT_EQ(parse_key_name(name), key) << name;
    EXPECT_EQ(parse_key_name(rk::platform::ascii_lower(name)), key) << name;
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(parse_key_name(upper), key) << name;
  }
  // A set drops duplicates, so a full count means no two keys share a name.
  EXPECT_EQ(names.size(), kKeyCodeCount);
  // These tie the range helpers to the table's order: digit_key(0) is 32, numpad_key(9) is 51,
  // letter_key('Z') is 77 and function_key(12) is 89, the last row.
  EXPECT_EQ(key_name(digit_key(0)), "0");
  EXPECT_EQ(key_name(numpad_key(9)), "Numpad9");
  EXPECT_EQ(key_name(letter_key('Z')), "Z");
  EXPECT_EQ(key_name(function_key(12)), "F12");
  EXPECT_EQ(key_name(KeyCode::Backquote), "`");
  EXPECT_EQ(key_name(KeyCode::Backslash), "\\");
}

TEST(KeyCodeTest, OtherSpellingsAndRefusals) {
  // Blanks refuse a key name here, while the chord table below accepts " F11 ", because trimming
  // belongs to the chord parser. "Plus" names the "=" key.
  const std::pair<std::string_view, std::optional<KeyCode>> cases[] = {
      {"RETURN", KeyCode::Enter}, {"PgDn", KeyCode::PageDown},
      {"pgup", KeyCode::PageUp},  {"Plus", KeyCode::Equal},
      {"equal", KeyCode::Equal},  {"NUMPAD5", numpad_key(5)},
      {"escape", KeyCode::Esc},   {"Del", KeyCode::Delete},
      {"ins", KeyCode::Insert},   {"backslash", KeyCode::Backslash},
      {"Quote", KeyCode::Quote},  {"`", KeyCode::Backquote},
      {"numpad 5", std::nullopt}, {" F11", std::nullopt},
      {"F11 ", std::nullopt},     {"+", std::nullopt},
      {"", std::nullopt},         {"!", std::nullopt},
      {"F13", std::nullopt},      {"\xC3\x89", std::nullopt},
      {"Numpad", std::nullopt},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(parse_key_name(text), key) << text;
}

TEST(KeyChordTest, EveryKeyAndModifierSetRoundTrips) {
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    for (int mods = 0; mods < 16; ++mods) {
      // Each bit of mods switches one modifier, with the same weights as KeyChord::index(): mods
      // 10 is 2 + 8, so Shift and Cmd.
      const KeyChord c = chord(static_cast<KeyCode>(i), mods & 1, mods & 2, mods & 4, mods & 8);
      const std::string text = fmt_key_chord(c);
      EXPECT_EQ(parse_key_chord(text), c) << text;
    }
  }
  EXPECT_EQ(fmt_key_chord(chord(letter_key('C'), true, true, true, true)), "Ctrl+Cmd+Alt+Shift+C");
}

TEST(KeyChordTest, ParsesModifierWordsInAnyOrder) {
  // The escaped bytes are a no-break space and an em space, so blanks go beyond ASCII. "C+Ctrl"
  // fails because the key must come last, and "Ctrl++" because it leaves empty pieces; the plus
  // key has to be written "Plus" or "=".
  const std::pair<std::string_view, std::optional<KeyChord>> cases[] = {
      {"ctrl + shift + a", chord(letter_key('A'), true, true)},
      {"Shift+Ctrl+C", chord(letter_key('C'), true, true)},
      {"Ctrl+Ctrl+C", chord(letter_key('C'), true)},
      {"Win+Down", chord(KeyCode::Down, false, false, false, true)},
      {"Super+Down", chord(KeyCode::Down, false, false, false, true)},
      {"Logo+Down", chord(KeyCode::Down, false, false, false, true)},
      {"Cmd+Down", chord(KeyCode::Down, false, false, false, true)},
      {"meta+command+windows+down", chord(KeyCode::Down, false, false, false, true)},
      {"CTL+Control+Opt+Option+x", chord(letter_key('X'), true, false, true)},
      {"Alt+Return", chord(KeyCode::Enter, false, false, true)},
      {" F11 ", chord(function_key(11))},
      {"\xC2\xA0"
       "Ctrl\xE2\x80\x83+\tS\n",
       chord(letter_key('S'), true)},
      {"Shift+Plus", chord(KeyCode::Equal, false, true)},
      {"C+Ctrl", std::nullopt},
      {"Hyper+A", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl++", std::nullopt},
      {"Ctrl+ +A", std::nullopt},
      {"Ctrl+Shift", std::nullopt},
      {"Ctrl+numpad 5", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_key_chord(text), expected) << text;
  EXPECT_EQ(fmt_key_chord(*parse_key_chord("Shift+Ctrl+C")), "Ctrl+Shift+C");
  EXPECT_EQ(fmt_key_chord(*parse_key_chord("win+down")), "Cmd+Down");
  EXPECT_EQ(fmt_key_chord(*parse_key_chord("return")), "Enter");
}

TEST(KeyChordTest, HashAndIndexTellAllChordsApart) {
  std::set<std::size_t> indices;
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    for (int mods = 0; mods < 16; ++mods) {
      const KeyChord c = chord(static_cast<KeyCode>(i), mods & 1, mods & 2, mods & 4, mods & 8);
      EXPECT_LT(c.index(), kChordIndexCount);
      indices.insert(std::hash<KeyChord>{}(c));
    }
  }
  // There are 90 x 16 = 1440 indices, all below the limit and all different, so an array of
  // kChordIndexCount entries has exactly one place for each chord.
  EXPECT_EQ(indices.size(), kChordIndexCount);
}

}  // namespace
}  // namespace rk::app
