/*
 * Pins down the actions' ids and labels and the key map built on them: the default chords, the
 * classes of held keys, and what an edit does to the lists and to the lookup by chord. Bindings
 * change in two ways here. After replace_bindings the tests call rebuild_chord_index, which
 * returns the contests, before they look a chord up; after set_binding and remove_binding they
 * look it up at once. Each key map test starts from its own default_keymap(), so no state passes
 * between them.
 */
#include "rk-app-core/settings/keymap.h"
#include "rk-app-core/settings/test_chords.h"

#include <gtest/gtest.h>

#include <set>

namespace rk::app {
namespace {

// A text that does not parse makes value() throw, so a mistyped chord fails its test instead of
// being compared as something else.
KeyChord key(std::string_view text) { return parse_key_chord(text).value(); }

using testing::keys;

TEST(ActionsTest, SixtyOneIdsAndLabels) {
  std::set<std::string_view> ids;
  // The round trip shows that each id leads back to its own action; the set shows that no two
  // share an id, since a repeated one would leave it smaller than kActionCount.
  for (const Action action : kAllActions) {
    ids.insert(action_id(action));
    EXPECT_EQ(action_with_id(action_id(action)), action);
    EXPECT_FALSE(action_label(action).empty());
  }
  EXPECT_EQ(ids.size(), kActionCount);
  EXPECT_EQ(action_id(Action::Next), "next");
  EXPECT_EQ(action_id(Action::FrameNext), "frame_next");
  // Pins the number as well as the id, so a reordering that moves this action shows up even while
  // all ids still round-trip.
  EXPECT_EQ(action_index(Action::FrameNext), 50u);
  EXPECT_EQ(action_id(Action::Quit), "quit");
  EXPECT_EQ(action_label(Action::ScaleOriginal), "Original size (1:1)");
  EXPECT_EQ(action_label(Action::Fullscreen), "Quick Full Screen");
  EXPECT_EQ(action_label(Action::Reveal), "Show in file manager");
  EXPECT_EQ(action_label(Action::Delete), "Delete to Trash");
  // Ids match exactly: neither a capital nor a trailing space is forgiven.
  EXPECT_EQ(action_with_id("Next"), std::nullopt);
  EXPECT_EQ(action_with_id("next "), std::nullopt);
}

TEST(KeymapTest, DefaultsHoldSixtyFiveUncontestedChords) {
  Keymap keymap = default_keymap();
  std::size_t chords = 0, bound_actions = 0;
  for (const Action action : kAllActions) {
    chords += keymap.bindings(action).size();
    if (!keymap.bindings(action).empty()) ++bound_actions;
    for (const KeyChord& chord : keymap.bindings(action)) {
      // A chord listed by two actions would lead to one of them, and this would fail for the
      // other.
      EXPECT_EQ(keymap.action_for_chord(chord), action) << fmt_key_chord(chord);
    }
  }
  // 61 actions less the nine unbound ones listed below leave 52. Nine of those have one extra
  // chord and two (Fullscreen, PlayPause) have two extra, so 52 + 9 + 4 = 65.
  EXPECT_EQ(chords, 65u);
  EXPECT_EQ(bound_actions, 52u);
  // The rebuild also warns about a chord repeated within one action, so an empty result rules that
  // out too.
  EXPECT_TRUE(keymap.rebuild_chord_index().empty());
  EXPECT_EQ(keymap.bindings(Action::Fullscreen), keys({"F", "F11", "Alt+Enter"}));
  EXPECT_EQ(keymap.bindings(Action::PlayPause), keys({"P", "Cmd+Down", "Alt+Down"}));
  EXPECT_EQ(keymap.bindings(Action::CopyPath), keys({"Ctrl+Shift+C"}));
  EXPECT_EQ(keymap.bindings(Action::Help), keys({"/", "Shift+/"}));
  EXPECT_EQ(keymap.bindings(Action::Settings), keys({"Ctrl+,"}));
  for (const Action unbound : {Action::ScaleOriginal, Action::CopyImageDetails, Action::CopyText,
                               Action::CopyDescription, Action::Reveal, Action::ShowArchives,
                               Action::CancelScan, Action::ToggleToolbar, Action::About}) {
    EXPECT_TRUE(keymap.bindings(unbound).empty()) << action_id(unbound);
  }
  EXPECT_EQ(keymap.action_for_chord(key("Ctrl+Q")), std::nullopt);
}

TEST(KeymapTest, HeldKeyClasses) {
  const Keymap keymap = default_keymap();
  // The class follows from the action the whole chord is bound to. A bound chord outside the three
  // special classes is Other and still names its action; Ctrl+Space is bound to nothing and gives
  // None, although Space alone is bound.
  const std::pair<std::string_view, HeldKey> cases[] = {
      {"Space", {HeldKeyKind::Navigate, Action::Next}},
      {"Shift+NumpadEnter", {HeldKeyKind::Navigate, Action::RandomPrev}},
      {"Shift+Left", {HeldKeyKind::PanZoom, Action::PanLeft}},
      {"NumpadSubtract", {HeldKeyKind::PanZoom, Action::ZoomOut}},
      {".", {HeldKeyKind::FrameStep, Action::FrameNext}},
      {",", {HeldKeyKind::FrameStep, Action::FramePrev}},
      {"8", {HeldKeyKind::Other, Action::ScaleFit}},
      {"Esc", {HeldKeyKind::Other, Action::Quit}},
      {"Ctrl+Space", {HeldKeyKind::None, std::nullopt}},
  };
  for (const auto& [text, held] : cases)
    EXPECT_EQ(keymap.held_key_kind(key(text), false), held) << text;
  // With the second argument true even a bound chord gives the empty HeldKey.
  EXPECT_EQ(keymap.held_key_kind(key("Space"), true), HeldKey{});
}

TEST(KeymapTest, ContestedChordGoesToTheLowerAction) {
  Keymap keymap = default_keymap();
  // Next gives up Space and takes a chord that Prev still lists; Quit then lists one chord twice.
  keymap.replace_bindings(Action::Next, keys({"Backspace"}));
  keymap.replace_bindings(Action::Quit, keys({"Esc", "Esc"}));
  const auto warnings = keymap.rebuild_chord_index();
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"key Backspace bound to both next and prev (keeping next)",
                                      "key Esc bound to both quit and quit (keeping quit)"}));
  EXPECT_EQ(keymap.action_for_chord(key("Backspace")), Action::Next);
  EXPECT_EQ(keymap.bindings(Action::Prev), keys({"Backspace"}));  // inert, but kept
  EXPECT_EQ(keymap.action_for_chord(key("Space")), std::nullopt);
}

TEST(KeymapTest, SetBindingMovesTheChordAndKeepsTwoSlots) {
  {
    Keymap keymap = default_keymap();
    // Three chords become two: slot 0 is replaced, F11 stays in slot 1 and Alt+Enter is dropped,
    // so both F and Alt+Enter stop working.
    EXPECT_EQ(keymap.set_binding(Action::Fullscreen, 0, key("Ctrl+F")), std::nullopt);
    EXPECT_EQ(keymap.bindings(Action::Fullscreen), keys({"Ctrl+F", "F11"}));
    EXPECT_EQ(keymap.action_for_chord(key("F")), std::nullopt);
    EXPECT_EQ(keymap.action_for_chord(key("Alt+Enter")), std::nullopt);
  }
  {
    Keymap keymap = default_keymap();
    // The result names the action that lost the chord, here Prev, whose list is left empty.
    EXPECT_EQ(keymap.set_binding(Action::Next, 1, key("Backspace")), Action::Prev);
    EXPECT_TRUE(keymap.bindings(Action::Prev).empty());
    EXPECT_EQ(keymap.bindings(Action::Next), keys({"Space", "Backspace"}));
    EXPECT_EQ(keymap.action_for_chord(key("Backspace")), Action::Next);
  }
  {
    Keymap keymap = default_keymap();
    // Slot 1 of an empty list leaves no gap: the chord ends up first.
    EXPECT_EQ(keymap.set_binding(Action::ScaleOriginal, 1, key("X")), std::nullopt);
    EXPECT_EQ(keymap.bindings(Action::ScaleOriginal), keys({"X"}));
    // Its own chord again, in the other slot: unchanged owner, nothing reported.
    EXPECT_EQ(keymap.set_binding(Action::ScaleOriginal, 1, key("X")), std::nullopt);
    EXPECT_EQ(keymap.bindings(Action::ScaleOriginal), keys({"X"}));
    // A slot beyond the two places nothing but still takes the chord away.
    EXPECT_EQ(keymap.set_binding(Action::About, 2, key("X")), Action::ScaleOriginal);
    EXPECT_TRUE(keymap.bindings(Action::About).empty());
    EXPECT_TRUE(keymap.bindings(Action::ScaleOriginal).empty());
  }
}

TEST(KeymapTest, RemoveBinding) {
  Keymap keymap = default_keymap();
  // The later chords move up one place, so slot numbers held from before the call no longer fit.
  keymap.remove_binding(Action::Fullscreen, 0);
  EXPECT_EQ(keymap.bindings(Action::Fullscreen), keys({"F11", "Alt+Enter"}));
  EXPECT_EQ(keymap.action_for_chord(key("F")), std::nullopt);
  // A slot past the end of the list, or any slot of an empty one, changes nothing.
  keymap.remove_binding(Action::Fullscreen, 5);
  EXPECT_EQ(keymap.bindings(Action::Fullscreen), keys({"F11", "Alt+Enter"}));
  keymap.remove_binding(Action::About, 0);
  EXPECT_TRUE(keymap.bindings(Action::About).empty());
}

}  // namespace
}  // namespace rk::app
