// The keyboard help list against the default key map row by row, and the key texts' rules:
// numeric-keypad chords skipped, the pair separator kept, fixed rows that never follow the map.
#include "rk-app-core/commands/keyboard_help.h"

#include <gtest/gtest.h>

#include "rk-app-core/settings/test_chords.h"

namespace rk::app {
namespace {

using testing::keys;

// The whole list is spelled out, so a row added, moved or renamed in the table, or a changed
// default key, has to be changed here as well. The bytes of the "Pan" row are the four arrows in
// UTF-8.
TEST(KeyboardHelp, DefaultKeyMapGivesEveryRowInOrder) {
  const std::vector<HelpSection> expected = {
      {"Browse",
       {{"Next image", "Space"},
        {"Previous image", "Backspace"},
        {"Random image", "Enter"},
        {"Previous random", "Shift+Enter"},
        {"Slideshow", "S"},
        {"Slideshow faster / slower", "[ / ]"}}},
      {"View & Zoom",
       {{"Fit to screen", "8"},
        {"Crop to fill", "9"},
        {"Toggle 1:1 and fit", "0"},
        {"Zoom out / in", "- / ="},
        {"Pan", "\xE2\x86\x90 \xE2\x86\x91 \xE2\x86\x93 \xE2\x86\x92"},
        {"Rotate right / left", "R / Shift+R"},
        {"Flip / pin compare", "Y / Shift+Y"},
        {"Quick Full Screen", "F"}}},
      {"Animation",
       {{"Play / pause", "P"},
        {"Previous / next frame", ", / ."},
        {"Mute Live Photo audio", "M"},
        {"Subtitles on/off", "C"},
        {"Next subtitle track", "Shift+C"}}},
      {"Files & App",
       {{"Open file", "O"},
        {"Open folder", "Shift+O"},
        {"Copy image", "Ctrl+C"},
        {"Copy file path", "Ctrl+Shift+C"},
        {"Save rotation", "Ctrl+S"},
        {"Undo", "Ctrl+Z"},
        {"Delete to Trash", "Delete"},
        {"Delete permanently", "Shift+Delete"},
        {"Recursive (this folder)", "Ctrl+R"},
        {"Info panel", "I"},
        {"Detailed info panel", "Shift+I"},
        {"Text in image", "T"},
        {"Folder tree", "Shift+F"},
        {"Thumbnails", "Shift+T"},
        {"Hide/show panels", "Tab"},
        {"Parent folder", "Alt+Up"},
        {"Previous / next folder", "Alt+Left / Alt+Right"},
        {"Settings", "Ctrl+,"},
        {"Quit", "Esc"},
        {"Help", "/ / ?"}}},
  };
  const auto rows = keyboard_help_rows(default_keymap());
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t s = 0; s < rows.size(); ++s) {
    EXPECT_EQ(rows[s].title, expected[s].title);
    // The sizes are asserted, which stops the test, because the loops index both lists by the same
    // position; the texts are only expected, so one run reports every row that differs.
    ASSERT_EQ(rows[s].rows.size(), expected[s].rows.size()) << rows[s].title;
    for (std::size_t r = 0; r < rows[s].rows.size(); ++r) {
      EXPECT_EQ(rows[s].rows[r], expected[s].rows[r]) << rows[s].title << " row " << r;
    }
  }
}

// A Numpad chord gives way to another chord of the action; alone it is shown.
TEST(KeyboardHelp, NumpadChordsGiveWayToAnotherChordButShowWhenAlone) {
  Keymap map = default_keymap();
  // The keypad chord is listed first on purpose: simply taking the first chord would give
  // "NumpadEnter" and fail the next line.
  map.replace_bindings(Action::Random, keys({"NumpadEnter", "Ctrl+Enter"}));
  EXPECT_EQ(shortcut_label(map, Action::Random), "Ctrl+Enter");
  map.replace_bindings(Action::Random, keys({"NumpadEnter"}));
  EXPECT_EQ(shortcut_label(map, Action::Random), "NumpadEnter");
  EXPECT_EQ(shortcut_text(map, Action::Random), "NumpadEnter");
  // Section 0, row 2 is "Random image"; the list must show the same text as the label function.
  EXPECT_EQ(keyboard_help_rows(map)[0].rows[2], (HelpRow{"Random image", "NumpadEnter"}));
  map.replace_bindings(Action::Random, {});
  EXPECT_EQ(shortcut_label(map, Action::Random), "");
}

// One unbound action is half of a pair and the other stands alone, as the two leave different
// texts: "[ / " and an empty string.
TEST(KeyboardHelp, UnboundActionsGiveEmptyTextsAndKeepThePairSeparator) {
  Keymap map = default_keymap();
  map.replace_bindings(Action::SlideshowSlower, {});
  map.replace_bindings(Action::Fullscreen, {});
  EXPECT_EQ(shortcut_text(map, Action::Fullscreen), "");
  EXPECT_EQ(chord_pair_label(map, Action::SlideshowFaster, Action::SlideshowSlower), "[ / ");
  const auto rows = keyboard_help_rows(map);
  // Row 5 of "Browse" is the slideshow speed pair, and row 7 of "View & Zoom" is "Quick Full
  // Screen". Both rows stay in the list without their keys.
  EXPECT_EQ(rows[0].rows[5].keys, "[ / ");
  EXPECT_EQ(rows[1].rows[7].keys, "");
}

// Help and PanLeft get new keys although their rows are fixed texts, while Next gets one in a row
// that follows the map, so both kinds are checked against the same map.
TEST(KeyboardHelp, FixedRowsIgnoreRebindingAndRebindingShowsAtOnce) {
  Keymap map = default_keymap();
  map.replace_bindings(Action::Help, keys({"H"}));
  map.replace_bindings(Action::PanLeft, keys({"J"}));
  map.replace_bindings(Action::Next, keys({"Alt+Shift+Ctrl+N"}));
  const auto rows = keyboard_help_rows(map);
  EXPECT_EQ(rows[3].rows.back(), (HelpRow{"Help", "/ / ?"}));
  EXPECT_EQ(rows[1].rows[4].keys, "\xE2\x86\x90 \xE2\x86\x91 \xE2\x86\x93 \xE2\x86\x92");
  // The chord was given as "Alt+Shift+Ctrl+N": the text puts the modifiers in its own order, not
  // in the order they were written.
  EXPECT_EQ(rows[0].rows[0].keys, "Ctrl+Alt+Shift+N");
}

}  // namespace
}  // namespace rk::app
