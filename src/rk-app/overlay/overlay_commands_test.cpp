// The overlay's commands against a fake core: the executor's order and state, the full-screen
// hint, the held toolbar button's transitions, the near range of the visible thumbnails, and the
// thumbnail trimming order (also on a real core's cache).
#include "rk-app/overlay/overlay_commands.h"

#include <gtest/gtest.h>

#include <bit>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/settings/test_chords.h"
#include "rk-app/overlay/app_core_overlay.h"
#include "rk-app/overlay/fake_overlay_core.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::FakeOverlayCore;

// The tests pass this instant as the executor's `now` and offset due times from it, so none of
// them reads the real clock or sleeps.
const OverlayInstant t0{std::chrono::seconds(100)};

// The header's w1 to w4 are words[0] to words[3], so this fills the first of them; a kind that
// needs more words sets them afterwards.
ui::PanelCommand with_word(PanelKind kind, std::uint64_t w1) {
  ui::PanelCommand c = panel_command(kind);
  c.words[0] = w1;
  return c;
}

// Ten commands produce eight core calls: the width and the hover touch only the overlay's state.
// The two SelectLeftTab commands differ in payload bit 0 alone, which picks toggle_thumbnails when
// set and toggle_folder_tree when clear.
TEST(OverlayCommands, RunInListOrderEachSettingNeedsRedraw) {
  FakeOverlayCore core;
  OverlayState state;
  ui::PanelCommand width = panel_command(PanelKind::SetLeftPanelWidth);
  width.value = 311;
  ui::PanelCommand hover = panel_command(PanelKind::LiveButtonHover, 1);
  const ui::PanelCommands commands = {
      with_word(PanelKind::GoToItem, 7),
      [] {
        ui::PanelCommand c = panel_command(PanelKind::ThumbsVisibleRange);
        // First, last, near first and near last, the values thumb_range(3, 5, 6) gives.
        c.words[0] = 3, c.words[1] = 5, c.words[2] = 0, c.words[3] = 5;
        return c;
      }(),
      width,
      hover,
      panel_command(PanelKind::OpenFolderDialog),
      panel_command(PanelKind::SelectInspectorTab, 2),
      panel_command(PanelKind::SelectLeftTab, 1),
      panel_command(PanelKind::SelectLeftTab, 0),
      panel_command(PanelKind::CancelScan),
      panel_command(PanelKind::PressPlay),
  };
  execute_panel_commands(commands, {}, state, core, t0);
  // The vector comparison checks the order as well as the calls. The folder dialog, the scan
  // cancel and the play press have no core method of their own and arrive through run_action.
  EXPECT_EQ(core.calls,
            (std::vector<std::string>{"go_to_item 7", "thumbs_visible_range 3 5 0 5",
                                      "run_action open_folder", "select_inspector_tab 2",
                                      "toggle_thumbnails", "toggle_folder_tree",
                                      "run_action cancel_scan", "run_action play_pause"}));
  EXPECT_EQ(state.folders_width, 311);
  EXPECT_TRUE(state.live_hover);
  // The press is stamped with the `now` handed to the executor.
  EXPECT_EQ(state.live_press_time, t0);
  EXPECT_TRUE(state.needs_redraw);
}

TEST(OverlayCommands, AnEmptyListLeavesTheOverlayClean) {
  FakeOverlayCore core;
  OverlayState state;
  execute_panel_commands({}, {}, state, core, t0);
  EXPECT_TRUE(core.calls.empty());
  // The flag is raised per command, so a pass that reported nothing must not cause another one.
  EXPECT_FALSE(state.needs_redraw);
}

TEST(OverlayCommands, EdgeStripsAndTreePathsComeFromTheirPayloads) {
  FakeOverlayCore core;
  OverlayState state;
  const ui::PanelCommand edge = strip_command(PanelKind::InspectorEdge, {10, 20, 14, 400});
  EXPECT_EQ(edge.value, 10);
  // The first word packs two floats by their bit patterns, min y in the low half and max x in the
  // high half; command_rect has to unpack them in the same order.
  EXPECT_EQ(edge.words[0], std::uint64_t(std::bit_cast<std::uint32_t>(20.0f)) |
                               std::uint64_t(std::bit_cast<std::uint32_t>(14.0f)) << 32)
      << "min y at byte 8, max x at byte 12";
  // Max y fills the low half, and comparing the whole word also requires the upper half to be
  // zero.
  EXPECT_EQ(edge.words[1], std::bit_cast<std::uint32_t>(400.0f));
  ui::PanelCommand open = with_word(PanelKind::OpenTreeRow, 1);
  // The open kind travels in w4's low byte, next to the path index in w1; here row 1 is "/b/c",
  // opened with kind 2.
  open.words[3] = 2;
  const std::vector<std::string> texts = {"/a", "/b/c"};
  execute_panel_commands({edge, with_word(PanelKind::ToggleTreeNode, 0), open,
                          with_word(PanelKind::ToggleTreeNode, 9)},
                         texts, state, core, t0);
  EXPECT_EQ(state.inspector_strip, (OverlayRect{10, 20, 14, 400}));
  EXPECT_EQ(core.calls, (std::vector<std::string>{"toggle_tree_node /a", "open_tree_row /b/c 2"}))
      << "a path index outside the pass's texts is ignored";
}

TEST(OverlayCommands, FullScreenHintIsDueHalfASecondLaterWhileStillFullScreen) {
  FakeOverlayCore core;
  // Two chords are bound so that the expected text shows that only the first one, F, is named.
  core.map.replace_bindings(Action::Fullscreen, testing::keys({"F", "F11"}));
  OverlayState state;
  execute_panel_commands({panel_command(PanelKind::RunAction, std::uint8_t(Action::Fullscreen))},
                         {}, state, core, t0);
  ASSERT_TRUE(state.fullscreen_hint);
  // One millisecond short of kFullscreenHintDelay yields nothing and must keep the hint for the
  // next call; at exactly 500 ms it is due.
  EXPECT_EQ(take_due_fullscreen_hint(state, false, t0 + 499ms), std::nullopt);
  EXPECT_EQ(take_due_fullscreen_hint(state, false, t0 + 500ms),
            "Press F to exit Quick Full Screen");
  EXPECT_EQ(take_due_fullscreen_hint(state, false, t0 + 600ms), std::nullopt) << "shown once";

  // Clicking again in full screen goes back to the window and schedules nothing.
  execute_panel_commands({panel_command(PanelKind::RunAction, std::uint8_t(Action::Fullscreen))},
                         {}, state, core, t0 + 1s);
  EXPECT_FALSE(state.fullscreen_hint);
}

TEST(OverlayCommands, FullScreenHintNeedsABoundChordAndAStillFullScreenWindow) {
  FakeOverlayCore core;
  core.map.replace_bindings(Action::Fullscreen, testing::keys({"Ctrl+Shift+Enter"}));
  OverlayState state;
  execute_panel_commands({panel_command(PanelKind::RunAction, std::uint8_t(Action::Fullscreen))},
                         {}, state, core, t0);
  EXPECT_EQ(state.fullscreen_hint->text, "Press Ctrl+Shift+Enter to exit Quick Full Screen");
  // The hint is well past due here, so it is the windowed flag that suppresses it, and the call
  // also clears it from the state.
  EXPECT_EQ(take_due_fullscreen_hint(state, true, t0 + 1s), std::nullopt) << "windowed again";
  EXPECT_FALSE(state.fullscreen_hint);

  core.map.replace_bindings(Action::Fullscreen, {});
  // Back to windowed, so that this click enters full screen again; otherwise the missing hint
  // could come from leaving full screen instead of from the unbound action.
  core.is_windowed = true;
  execute_panel_commands({panel_command(PanelKind::RunAction, std::uint8_t(Action::Fullscreen))},
                         {}, state, core, t0);
  EXPECT_FALSE(state.fullscreen_hint);
}

TEST(OverlayCommands, HeldButtonStartsMovesAndStops) {
  struct Case {
    std::uint8_t previous, held;
    std::vector<PanelKind> kinds;
  };
  // Moving from button 0 to 1 must stop before it starts, since the reverse order would end the
  // new hold at once.
  const Case cases[] = {
      {kNoHeldButton, 0, {PanelKind::HeldNavStart}},
      {0, 0, {}},
      {0, 1, {PanelKind::HeldNavStop, PanelKind::HeldNavStart}},
      {1, kNoHeldButton, {PanelKind::HeldNavStop}},
      {kNoHeldButton, kNoHeldButton, {}},
  };
  for (const Case& c : cases) {
    ui::PanelCommands commands;
    append_held_nav_commands(c.previous, c.held, commands);
    // Fatal on a mismatch, because the loop below indexes c.kinds by the position in commands.
    ASSERT_EQ(commands.size(), c.kinds.size()) << int(c.previous) << " -> " << int(c.held);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      EXPECT_EQ(kind_of(commands[i]), c.kinds[i]);
      if (c.kinds[i] == PanelKind::HeldNavStart) {
        EXPECT_EQ(commands[i].payload, c.held);
      }
    }
  }
}

TEST(OverlayCommands, NearRangeAroundTheVisibleThumbnailsIsSentOnlyWhenItChanges) {
  // The span is 2, so each side widens by 2 * 2 + 2 = 6; 3 - 6 is held at 0 and 5 + 6 at the last
  // index, 5.
  EXPECT_EQ(thumb_range(3, 5, 6), (ThumbRange{3, 5, 0, 5}));
  // A span of 10 widens by 22 on each side, and nothing is clamped.
  EXPECT_EQ(thumb_range(100, 110, 1000), (ThumbRange{100, 110, 78, 132}));
  // With no items there is no last index to clamp to, and the range must stay at zero instead of
  // wrapping below it.
  EXPECT_EQ(thumb_range(0, 0, 0), (ThumbRange{0, 0, 0, 0}));

  std::optional<ThumbRange> last;
  ui::PanelCommands commands;
  append_visible_range(100, 110, 1000, last, commands);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].words[2], 78u);
  EXPECT_EQ(commands[0].words[3], 132u);
  append_visible_range(100, 110, 1000, last, commands);
  EXPECT_EQ(commands.size(), 1u) << "an unchanged range sends nothing";
  // A shift by a single item already counts as a change.
  append_visible_range(101, 111, 1000, last, commands);
  EXPECT_EQ(commands.size(), 2u);
}

TEST(OverlayCommands, TrimmingOrderIsFarBandsFirstThenFarthest) {
  const ThumbRange range = thumb_range(495, 505, 1000);  // near 473..527
  std::vector<ThumbEviction> order;
  // 500 and 502 are visible, 510 is near, 530, 560 and 440 lie outside the near range but under 65
  // items from the focus, and 600 is 100 away, in band 3.
  for (std::uint64_t item : {500, 510, 530, 560, 600, 440, 502}) {
    order.push_back(thumb_eviction(item, 500, range));
  }
  sort_thumb_evictions(order);
  std::vector<std::uint64_t> items;
  for (const auto& e : order) items.push_back(e.item);
  EXPECT_EQ(items, (std::vector<std::uint64_t>{600, 560, 440, 530, 510, 502, 500}));
  EXPECT_EQ(order[0], (ThumbEviction{3, 100, 600}));
  EXPECT_EQ(order[1], (ThumbEviction{2, 60, 560})) << "equal distances: the higher item first";
}

// The real core's cache, trimmed by the range the panel reports: only as much goes as brings it
// within the budget; each thumbnail that goes lowers the bytes used, moves the revision on and
// counts as an eviction; entries without pixels go without counting.
TEST(OverlayCommands, TrimmingOnTheCoreStopsWithinTheBudget) {
  testing::CoreRig rig(testing::opened_items(testing::named_items(1000)));
  AppCore& core = rig.core;
  core.playlist.current = 500;
  ThumbCache& cache = core.thumbs.cache;
  const ThumbFocus focus = core.thumbs.focus_on(500);
  for (std::uint64_t item : {500, 560, 600}) {
    // Each thumbnail is 5 by 5 at four bytes a pixel, 100 bytes, so the three together use 300.
    ASSERT_EQ(cache.insert(item, 1, 5, 5, std::vector<std::uint8_t>(100, 0), focus),
              ThumbInsert::Inserted);
  }
  // Written straight into the map, so `used` does not change.
  cache.entries[700] = ThumbEntry{};  // asked for, no pixels yet
  ASSERT_EQ(cache.used, 300u);
  // Read after the inserts, so that the later comparisons see only what trimming adds.
  const std::uint64_t revision = cache.revision;

  AppCoreOverlay overlay(core);
  const ThumbRange range = thumb_range(495, 505, 1000);
  cache.budget = 300;
  overlay.thumbs_visible_range(range);
  EXPECT_EQ(cache.entries.size(), 4u) << "at the budget nothing goes";
  EXPECT_EQ(cache.revision, revision);
  // The window is stored even when nothing had to be trimmed.
  ASSERT_TRUE(core.thumbs.window);
  EXPECT_EQ(core.thumbs.window->near.first, 473u);

  // Entry 700 is farthest and goes first but frees nothing; 600 brings the use to 200 and 560 to
  // 100, which fits, so 500 stays.
  cache.budget = 150;
  overlay.thumbs_visible_range(range);
  EXPECT_FALSE(cache.entries.contains(700));
  EXPECT_FALSE(cache.entries.contains(600));
  EXPECT_FALSE(cache.entries.contains(560));
  EXPECT_TRUE(cache.entries.contains(500));
  EXPECT_EQ(cache.used, 100u);
  EXPECT_EQ(cache.evictions, 2u) << "the entry without pixels is no eviction";
  // Three entries went and the revision moved by three, while the eviction count rose by two.
  EXPECT_EQ(cache.revision, revision + 3);
}

// The strip's scroll state on the real core: a cell click asks for a scroll, the user's own
// scroll counts only while none is pending, and only the pending request's number ends it.
TEST(OverlayCommands, ScrollRequestsAndUserScrollsOnTheCore) {
  testing::CoreRig rig(testing::opened_items(testing::named_items(100)));
  AppCore& core = rig.core;
  AppCoreOverlay overlay(core);
  overlay.go_to_item(42);
  ASSERT_TRUE(core.thumbs.center_request);
  EXPECT_EQ(core.thumbs.center_request->first, 42u);
  // The request pairs the item with its sequence number, which the panel must send back to finish
  // it.
  const std::uint64_t seq = core.thumbs.center_request->second;
  EXPECT_EQ(core.thumbs.scroll_intent, 2);
  overlay.thumbs_scrolled();
  EXPECT_EQ(core.thumbs.scroll_intent, 2) << "pending: not the user's scroll";
  overlay.thumbs_scroll_done(seq + 1);
  EXPECT_EQ(core.thumbs.scroll_intent, 2) << "another request's number";
  overlay.thumbs_scroll_done(seq);
  EXPECT_EQ(core.thumbs.scroll_intent, 0);
  overlay.thumbs_scrolled();
  // With the request finished, the same report now registers as the user's scroll.
  EXPECT_EQ(core.thumbs.scroll_intent, 1);
  // Valid items are 0 to 99; an accepted click would have set the intent to 2 again.
  overlay.go_to_item(100);  // past the end
  EXPECT_EQ(core.thumbs.scroll_intent, 1);
}

// Held navigation from the toolbar on the real core: the press steps at once unless an earlier
// step still loads.
TEST(OverlayCommands, HeldNavStartOnTheCoreMarksTheHold) {
  testing::CoreRig rig(testing::opened_items(testing::named_items(10)));
  AppCore& core = rig.core;
  AppCoreOverlay overlay(core);
  // A target ahead of the displayed item stands for a step that is still loading.
  core.target = 4;
  core.displayed = 3;
  overlay.held_nav_start(0);
  EXPECT_EQ(core.ui_held_action, 0);
  EXPECT_EQ(core.nav_pressed_at, core.frame_time);
  // The press stays recorded as pending while that step loads.
  EXPECT_EQ(core.pending_nav_pressed_at, core.frame_time);
  EXPECT_EQ(core.blocked_at, core.frame_time) << "the loading indicator pulses";
  overlay.held_nav_stop();
  EXPECT_EQ(core.ui_held_action, kNoHeldAction);
}

}  // namespace
}  // namespace rk::app
