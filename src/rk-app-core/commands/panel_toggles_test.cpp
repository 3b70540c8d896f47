// The overlay model's toggles on a real application core: the help and the inspector exclude
// each other, hidden panels come back on any toggle, Tab with nothing up changes nothing, and
// every change queues one overlay redraw.
#include <gtest/gtest.h>

#include <algorithm>

#include "rk-app-core/engine/app_core_test_support.h"

namespace rk::app {
namespace {

using testing::CoreRig;

// Drives the toggles on an application core and reads the resulting flags and queued requests back
// from its public fields. The four inputs to the hide switch, help, inspector page, left panel and
// info line, keep their values while panels_hidden is set, which is how showing the panels again
// restores them. This helper counts pending overlay refreshes, so the tests can tell a merged
// request from a repeated one and a refused toggle from an accepted one.
std::size_t refresh_requests(const AppCore& core) {
  return std::size_t(std::ranges::count_if(core.shell_requests, [](const ShellRequest& r) {
    return std::holds_alternative<shell::RefreshOverlay>(r);
  }));
}

// The info line starts off so that a fresh rig has nothing up; otherwise toggle_panels would hide
// the panels instead of returning early.
struct ToggleRig : CoreRig {
  ToggleRig() : CoreRig(testing::opened_items(testing::named_items(3))) { core.info_shown = false; }
};

TEST(PanelToggles, HelpClosesTheInspectorAndStaysClosedAfterward) {
  ToggleRig rig;
  AppCore& core = rig.core;
  core.toggle_text_panel();
  EXPECT_EQ(core.inspector_page, kInspectorText);
  core.toggle_help();
  EXPECT_TRUE(core.help_on);
  EXPECT_EQ(core.inspector_page, kInspectorClosed);
  core.toggle_help();
  EXPECT_FALSE(core.help_on);
  EXPECT_EQ(core.inspector_page, kInspectorClosed);
  // Three toggles ran, but queue_overlay_refresh returns when a refresh is already pending, so the
  // count stays at 1.
  EXPECT_EQ(refresh_requests(core), 1u) << "one queued redraw however many changes";
  EXPECT_TRUE(core.redraw_requested);
}

TEST(PanelToggles, InspectorPagesSwitchCloseAndCloseTheHelp) {
  ToggleRig rig;
  AppCore& core = rig.core;
  core.toggle_help();
  core.toggle_text_panel();
  EXPECT_FALSE(core.help_on);
  EXPECT_EQ(core.inspector_page, kInspectorText);
  core.toggle_info(true);  // full_exif while Text shows: switches to Details
  EXPECT_EQ(core.inspector_page, kInspectorDetails);
  core.toggle_info(true);  // again: closes
  EXPECT_EQ(core.inspector_page, kInspectorClosed);
}

TEST(PanelToggles, AnyToggleWhileHiddenShowsThePanelsFirst) {
  struct Case {
    const char* name;
    void (*press)(AppCore&);
    void (*check)(const AppCore&);
  };
  // Each press must give a different result here than with visible panels: full_exif on an open
  // Details page would close it, and info on a shown line would turn it off.
  const Case cases[] = {
      {"full_exif keeps Details open", [](AppCore& c) { c.toggle_info(true); },
       [](const AppCore& c) { EXPECT_EQ(c.inspector_page, kInspectorDetails); }},
      {"show_text opens Text", [](AppCore& c) { c.toggle_text_panel(); },
       [](const AppCore& c) { EXPECT_EQ(c.inspector_page, kInspectorText); }},
      {"help opens the help and closes the inspector", [](AppCore& c) { c.toggle_help(); },
       [](const AppCore& c) {
         EXPECT_TRUE(c.help_on);
         EXPECT_EQ(c.inspector_page, kInspectorClosed);
       }},
      {"info leaves the info line on", [](AppCore& c) { c.toggle_info(false); },
       [](const AppCore& c) { EXPECT_TRUE(c.info_shown); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ToggleRig rig;
    AppCore& core = rig.core;
    core.inspector_page = kInspectorDetails;
    core.info_shown = true;
    core.toggle_panels();
    // If hiding had failed, the press would take the visible branch and the checks would test the
    // wrong path.
    ASSERT_TRUE(core.panels_hidden);
    test.press(core);
    EXPECT_FALSE(core.panels_hidden);
    test.check(core);
  }
}

TEST(PanelToggles, TabWithNothingUpChangesNothing) {
  ToggleRig rig;
  AppCore& core = rig.core;
  core.toggle_panels();
  EXPECT_FALSE(core.panels_hidden);
  EXPECT_EQ(refresh_requests(core), 0u);
  // The refused hide left panels_hidden false, so this press flips info_shown from false to true.
  // That gives the next toggle_panels something to hide.
  core.toggle_info(false);  // I: the info line, not a return of hidden panels
  EXPECT_TRUE(core.info_shown);
  core.toggle_panels();
  EXPECT_TRUE(core.panels_hidden);
  core.toggle_panels();
  EXPECT_FALSE(core.panels_hidden);
  EXPECT_TRUE(core.info_shown) << "showing the panels again restores what was up";
}

TEST(PanelToggles, TheHelpKeyTogglesTheHelp) {
  ToggleRig rig;
  AppCore& core = rig.core;
  const KeyCode slash = parse_key_name("/").value();
  core.handle_event(event::KeyDown{false, false, false, false, false, slash});
  EXPECT_TRUE(core.help_on);
  core.handle_event(event::KeyUp{slash});
  core.handle_event(event::KeyDown{false, true, false, false, false, slash});  // Shift+/ = ?
  EXPECT_FALSE(core.help_on);
  // The second key press closed the help, so all four inputs are off again and the switch returns
  // before flipping panels_hidden.
  core.run_action(Action::TogglePanels);
  EXPECT_FALSE(core.panels_hidden) << "nothing is up";
}

}  // namespace
}  // namespace rk::app
