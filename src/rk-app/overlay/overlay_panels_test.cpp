// draw_overlay_panels on a GUI context: what is drawn for which frame blocks, where the windows
// sit, and the clicks of the open screen, the door card, the help's close button and the scan
// pill's Cancel.
#include "rk-app/overlay/overlay_panels.h"

#include <gtest/gtest.h>

#include "rk-app/overlay/door_card.h"
#include "rk-app/overlay/help_panel.h"
#include "rk-app/overlay/open_screen.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_test_gui.h"
#include "rk-app/overlay/scan_pill.h"
#include "rk-ui/shortcut_chips.h"

namespace rk::app {
namespace {

struct PanelsRig {
  testing::OverlayGui gui;
  OverlayFrame frame;
  ui::PanelCommands commands;

  explicit PanelsRig(float w = 800, float h = 600) : gui(w, h) {}
  void pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    gui.pass([&] { draw_overlay_panels(frame, commands); }, at, down);
  }
  void settle() {
    for (int i = 0; i < 8; ++i) pass();
  }
  void click(ImVec2 at) {
    pass(at);
    pass(at, true);
    pass(at);
  }
};

OpenScreen default_open_screen() { return {"O", "Shift+O"}; }

TEST(OverlayPanels, AnEmptyFrameDrawsNothingAndAppendsNothing) {
  PanelsRig rig;
  rig.settle();
  EXPECT_FALSE(rig.gui.shown(kOpenScreenId));
  EXPECT_FALSE(rig.gui.shown(kHelpId));
  EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
  EXPECT_TRUE(rig.commands.empty());
}

TEST(OverlayPanels, OpenScreenIsCentredAndItsButtonsOpenDialogs) {
  PanelsRig rig;
  rig.frame.open_screen = default_open_screen();
  rig.settle();
  ASSERT_TRUE(rig.gui.shown(kOpenScreenId));
  ImGuiWindow* w = rig.gui.window(kOpenScreenId);
  EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 400, 0.5);
  EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 300, 0.5);
  const float width = open_screen_width(*rig.frame.open_screen);
  EXPECT_NEAR(w->Size.x, width, 0.5);
  EXPECT_NEAR(w->Size.y, 34 + 18 + 34 + 18 + 13, 2) << "two buttons, two gaps, the hint";

  rig.click(ImVec2(w->Pos.x + width / 2, w->Pos.y + 34 + 18 + 17));
  ASSERT_EQ(rig.commands.size(), 1u) << "one release on Open Folder, one command";
  EXPECT_EQ(kind_of(rig.commands[0]), PanelKind::OpenFolderDialog);
  rig.click(ImVec2(w->Pos.x + 5, w->Pos.y + 17));
  ASSERT_EQ(rig.commands.size(), 2u);
  EXPECT_EQ(kind_of(rig.commands[1]), PanelKind::OpenFileDialog);
}

TEST(OverlayPanels, UnboundOpenActionsGiveButtonsAsWideAsTheWiderLabel) {
  PanelsRig rig;
  rig.settle();  // fonts baked
  const float unbound = open_screen_width({});
  EXPECT_EQ(unbound, ui::action_row_width("Open Folder", ""));
  EXPECT_GT(open_screen_width(default_open_screen()), unbound);
}

TEST(OverlayPanels, TheHelpHidesTheOpenScreenAndItsCloseButtonTogglesIt) {
  PanelsRig rig;
  rig.frame.open_screen = default_open_screen();
  rig.frame.help = keyboard_help_rows(default_keymap());
  rig.settle();
  EXPECT_FALSE(rig.gui.shown(kOpenScreenId));
  ASSERT_TRUE(rig.gui.shown(kHelpId));
  ImGuiWindow* w = rig.gui.window(kHelpId);
  EXPECT_NEAR(w->Size.x, 520, 0.5);
  EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 400, 0.5);
  EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 300, 0.5);
  EXPECT_LE(w->Size.y, 600 - 16 + 0.5) << "within the help's maximum";
  rig.click(ImVec2(w->Pos.x + 520 - 24, w->Pos.y + 17));
  ASSERT_EQ(rig.commands.size(), 1u);
  EXPECT_EQ(kind_of(rig.commands[0]), PanelKind::ToggleHelp);
}

TEST(OverlayPanels, HelpColumnsSplitWithTheExtraRowFirst) {
  EXPECT_EQ(help_split(5), 3u);
  EXPECT_EQ(help_split(1), 1u);
  EXPECT_EQ(help_split(20), 10u);
  EXPECT_EQ(help_split(0), 0u);
}

TEST(OverlayPanels, ALowWindowKeepsTheHelpAtItsFloor) {
  PanelsRig rig(800, 150);
  rig.frame.help = keyboard_help_rows(default_keymap());
  rig.settle();
  ImGuiWindow* w = rig.gui.window(kHelpId);
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->Size.y, 220, 0.5) << "the body scrolls within 220";
}

TEST(OverlayPanels, DoorCardIsCentredBelowTheToolbarAndOpens) {
  PanelsRig rig;
  rig.frame.top_inset = 44;
  rig.frame.door = DoorCard{"holiday.zip", "ZIP Archive", "P"};
  rig.settle();
  ASSERT_TRUE(rig.gui.shown(kDoorCardId));
  ImGuiWindow* w = rig.gui.window(kDoorCardId);
  EXPECT_NEAR(w->Size.x, 216, 0.5) << "a short ZIP archive";
  EXPECT_NEAR(w->Pos.x, 400 - 108, 0.5);
  // The Open row, centred, below title (34), divider (1), margin (16), name and 12.
  const float row_y = w->Pos.y + 34 + 1 + 16 + 15 + 12 + 17;
  rig.click(ImVec2(400, row_y));
  ASSERT_EQ(rig.commands.size(), 1u);
  EXPECT_EQ(kind_of(rig.commands[0]), PanelKind::PressPlay);
}

TEST(OverlayPanels, ScanPillTextsAndCancel) {
  EXPECT_EQ(scan_pill_status({"Photos", "", 0}), "Searching\xE2\x80\xA6");
  EXPECT_EQ(scan_pill_status({"Photos", "", 1234}), "1,234 found");
  EXPECT_EQ(scan_pill_title({"Photos", "", 0}), "Scanning Photos");

  PanelsRig rig;
  rig.frame.top_inset = 44;
  rig.frame.scan = ScanPill{"Photos", "2019/Summer", 1234};
  rig.settle();
  ASSERT_TRUE(rig.gui.shown(kScanPillId));
  ImGuiWindow* w = rig.gui.window(kScanPillId);
  EXPECT_NEAR(w->Pos.y, 44 + 24, 0.5);
  EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 400, 0.5);
  const ScanPillMetrics m = [&] {
    ScanPillMetrics out;
    rig.gui.pass([&] { out = scan_pill_metrics(); });
    return out;
  }();
  EXPECT_NEAR(w->Size.x, m.width + 32, 0.5);
  // Cancel at 16 + 353 from the pill's left edge.
  rig.click(ImVec2(w->Pos.x + 16 + 353 + m.cancel_width / 2, w->Pos.y + 10 + m.height / 2));
  ASSERT_EQ(rig.commands.size(), 1u);
  EXPECT_EQ(kind_of(rig.commands[0]), PanelKind::CancelScan);
}

}  // namespace
}  // namespace rk::app
