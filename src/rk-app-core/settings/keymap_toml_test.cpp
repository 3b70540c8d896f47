/*
 * Checks the key map's TOML form in both directions. The writer is compared with a complete
 * expected file; the reader is given crafted texts, and both its warnings and the resulting
 * bindings are compared. A round trip joins the two, and the quoting used in warnings is tested by
 * itself. Inputs that must change nothing are checked by comparing the key map with a fresh
 * default_keymap().
 */
#include "rk-app-core/settings/keymap_toml.h"
#include "rk-app-core/settings/test_chords.h"

#include <gtest/gtest.h>

namespace rk::app {
namespace {

using testing::keys;

// The defaults as keymap.toml holds them: every id in byte order, one chord a line from two on.
constexpr std::string_view kDefaultKeymapFile =
    R"(# Lumora Viewer keymap (preferences only, never viewing data)
[keys]
about = []
ask_image = ["Shift+D"]
audio_next = ["A"]
audio_prev = ["Shift+A"]
cancel_scan = []
compare_pin = ["Shift+Y"]
compare_toggle = ["Y"]
copy = ["Ctrl+C"]
copy_description = []
copy_image_details = []
copy_path = ["Ctrl+Shift+C"]
copy_text = []
delete = ["Delete"]
delete_permanent = ["Shift+Delete"]
describe = ["D"]
folder_tree = ["Shift+F"]
frame_next = ["."]
frame_prev = [","]
full_exif = ["Shift+I"]
fullscreen = [
    "F",
    "F11",
    "Alt+Enter",
]
help = [
    "/",
    "Shift+/",
]
info = ["I"]
mute_live_audio = ["M"]
next = ["Space"]
next_folder = [
    "Alt+Right",
    "PageDown",
]
open_file = ["O"]
open_folder = ["Shift+O"]
open_parent = ["Alt+Up"]
pan_down = ["Down"]
pan_left = [
    "Left",
    "Shift+Left",
]
pan_right = [
    "Right",
    "Shift+Right",
]
pan_up = ["Up"]
play_pause = [
    "P",
    "Cmd+Down",
    "Alt+Down",
]
prev = ["Backspace"]
prev_folder = [
    "Alt+Left",
    "PageUp",
]
quit = ["Esc"]
random = [
    "Enter",
    "NumpadEnter",
]
random_prev = [
    "Shift+Enter",
    "Shift+NumpadEnter",
]
recursive = ["Ctrl+R"]
reveal = []
rotate_ccw = ["Shift+R"]
rotate_cw = ["R"]
save_rotation = ["Ctrl+S"]
scale_fill = ["9"]
scale_fit = ["8"]
scale_original = []
settings = ["Ctrl+,"]
show_archives = []
show_text = ["T"]
slideshow = ["S"]
slideshow_faster = ["["]
slideshow_slower = ["]"]
subtitle_cycle = ["Shift+C"]
thumbnails = ["Shift+T"]
toggle_original = ["0"]
toggle_panels = ["Tab"]
toggle_subtitles = ["C"]
toggle_toolbar = []
undo = ["Ctrl+Z"]
zoom_in = [
    "=",
    "NumpadAdd",
]
zoom_out = [
    "-",
    "NumpadSubtract",
]
)";

TEST(KeymapTomlTest, DefaultsWriteTheGoldenFile) {
  // Compared byte for byte, so a new action, a changed default chord or a different array layout
  // also needs a change to the text above.
  EXPECT_EQ(keymap_to_toml(default_keymap()), kDefaultKeymapFile);
}

TEST(KeymapTomlTest, CraftedFileGivesItsWarningsAndBindings) {
  Keymap keymap = default_keymap();
  // Each entry tries one rule: title stands outside [keys] and is not looked at, zoom_in has the
  // wrong type, rotate_cw mixes good and bad chords, prev holds a number that is skipped without a
  // warning, and next takes the chord prev also lists.
  const auto warnings = apply_keymap_toml(keymap, R"(
title = "ignored root entry"
[keys]
zoom_in = 5
rotate_cw = ["Ctrl+Q", "Hyper+Q", "", "R"]
quit = ["Esc", "Esc"]
prev = ["Backspace", 3]
pan_left = ["Left"]
"odd\"id" = "X"
next = "Backspace"
fullscreen = ["F11"]
bogus = []
Next = "N"
)");
  // Warnings follow the byte order of the ids, not the order in the file: the capital N of "Next"
  // (0x4E) sorts before the b of "bogus" (0x62), and zoom_in comes last though it is written
  // first. Those of the rebuild follow after all entries.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          R"(unknown action "Next" ignored)",
                          R"(unknown action "bogus" ignored)",
                          R"(unknown action "odd\"id" ignored)",
                          R"(rotate_cw: unrecognized key "Hyper+Q")",
                          R"(rotate_cw: unrecognized key "")",
                          "zoom_in: expected a key string or array of strings",
                          "key Backspace bound to both next and prev (keeping next)",
                          "key Esc bound to both quit and quit (keeping quit)",
                      }));
  EXPECT_EQ(keymap.bindings(Action::Next), keys({"Backspace"}));
  EXPECT_EQ(keymap.bindings(Action::Prev), keys({"Backspace"}));
  EXPECT_EQ(keymap.action_for_chord(keys({"Backspace"})[0]), Action::Next);
  // An entry replaces the action's list rather than adding to it, so the default Space is gone.
  EXPECT_EQ(keymap.action_for_chord(keys({"Space"})[0]), std::nullopt);
  // A value of the wrong type leaves the defaults in place.
  EXPECT_EQ(keymap.bindings(Action::ZoomIn), keys({"=", "NumpadAdd"}));
  // The two unrecognized texts fall out and the good chords close up in their order.
  EXPECT_EQ(keymap.bindings(Action::RotateCw), keys({"Ctrl+Q", "R"}));
  EXPECT_EQ(keymap.bindings(Action::PanLeft), keys({"Left"}));
  EXPECT_EQ(keymap.bindings(Action::Fullscreen), keys({"F11"}));
  // The repeated chord is reported, yet it stays in the list.
  EXPECT_EQ(keymap.bindings(Action::Quit), keys({"Esc", "Esc"}));
  EXPECT_EQ(keymap.bindings(Action::Copy), keys({"Ctrl+C"}));  // not listed: unchanged
}

TEST(KeymapTomlTest, DocumentsWithoutKeysChangeNothing) {
  // All of these are valid TOML: an empty document, a comment, keys as a number or an array
  // instead of a table, and a table of another name.
  for (const char* text : {"", "# only a comment\n", "keys = 3\n", "keys = [\"Space\"]\n",
                           "[other]\nnext = \"N\"\n"}) {
    Keymap keymap = default_keymap();
    EXPECT_TRUE(apply_keymap_toml(keymap, text).empty()) << text;
    EXPECT_EQ(keymap, default_keymap()) << text;
  }
}

TEST(KeymapTomlTest, ParseErrorIsOneWarningAndNoChange) {
  Keymap keymap = default_keymap();
  const auto warnings = apply_keymap_toml(keymap, "[keys]\nnext = \"Space\"\nnext = \"N\"\n");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("ignoring config (parse error: ")) << warnings[0];
  // Looks for the line number alone, since the rest of the wording comes from the TOML library.
  EXPECT_NE(warnings[0].find("line 3"), std::string::npos) << warnings[0];
  EXPECT_EQ(keymap, default_keymap());
}

TEST(KeymapTomlTest, DeeplyDottedKeysAreAParseErrorNotACrash) {
  std::string text = "[keys]\nnext = \"N\"\n";
  for (int i = 0; i < 100'000; ++i) text += "a.";
  text += "a = 1\n";
  Keymap keymap = default_keymap();
  EXPECT_EQ(apply_keymap_toml(keymap, text),
            std::vector<std::string>{"ignoring config (parse error: keys nested too deeply at "
                                     "line 3)"});
  EXPECT_EQ(keymap, default_keymap());
}

TEST(KeymapTomlTest, SavedFileReadsBackTheSameLists) {
  Keymap edited = default_keymap();
  // The edits cover the shapes a list can take in the file: a chord that needs escaping, a second
  // chord, a contested chord and an emptied list.
  edited.set_binding(Action::About, 0, keys({"Shift+\\"})[0]);
  edited.set_binding(Action::Copy, 1, keys({"Ctrl+Insert"})[0]);
  edited.replace_bindings(Action::Quit, keys({"Esc", "Space"}));  // contested with next
  edited.remove_binding(Action::Prev, 0);
  const std::string text = keymap_to_toml(edited);
  // The chord's single backslash stands doubled in the file; the C++ literal doubles each of those
  // again.
  EXPECT_NE(text.find("about = [\"Shift+\\\\\"]\n"), std::string::npos);
  // The empty list has to be written out: an action missing from the file keeps its chords, so
  // Backspace would come back when the file is laid over the defaults.
  EXPECT_NE(text.find("prev = []\n"), std::string::npos);
  EXPECT_NE(text.find("quit = [\n    \"Esc\",\n    \"Space\",\n]\n"), std::string::npos);

  Keymap reloaded;  // nothing bound: everything comes from the file
  EXPECT_EQ(apply_keymap_toml(reloaded, text),
            std::vector<std::string>{"key Space bound to both next and quit (keeping next)"});
  EXPECT_EQ(reloaded, edited);
}

TEST(KeymapTomlTest, QuotesLikeADebugString) {
  EXPECT_EQ(debug_quoted("Next"), "\"Next\"");
  EXPECT_EQ(debug_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(debug_quoted("\t\r\n"), "\"\\t\\r\\n\"");
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once.
  EXPECT_EQ(debug_quoted(std::string_view("\0\x1b\x7f", 3)), "\"\\0\\u{1b}\\u{7f}\"");
  // C2 85 is the control character U+0085 and is escaped; the two bytes of é and the single quote
  // pass through unchanged.
  EXPECT_EQ(debug_quoted("\xC2\x85 caf\xC3\xA9 '"), "\"\\u{85} caf\xC3\xA9 '\"");
}

}  // namespace
}  // namespace rk::app
