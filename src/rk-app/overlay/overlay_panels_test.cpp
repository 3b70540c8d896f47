// draw_overlay_panels on a GUI context: what is drawn for which frame blocks, where the windows
// sit, and the clicks of the open screen, the door card, the help's close button and the scan
// pill's Cancel.
#include "rk-app/overlay/overlay_panels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <optional>

#include "rk-app-core/engine/door_picture.h"
#include "rk-app/overlay/door_card.h"
#include "rk-app/overlay/folders_panel.h"
#include "rk-app/overlay/help_panel.h"
#include "rk-app/overlay/inspector_panel.h"
#include "rk-app/overlay/media_pill.h"
#include "rk-app/overlay/open_screen.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_test_gui.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-app/overlay/scan_pill.h"
#include "rk-ui/colour.h"
#include "rk-ui/shortcut_chips.h"

namespace rk::app {
namespace {

// One GUI context, the frame a test fills in, and the commands its clicks produce. The list is not
// cleared between passes, so tests that click twice check a running total.
struct PanelsRig {
  testing::OverlayGui gui;
  OverlayFrame frame;
  ui::PanelCommands commands;

  explicit PanelsRig(float w = 800, float h = 600) : gui(w, h) {}
  // ImGui reads a pointer at -FLT_MAX as no mouse at all, so a pass without arguments hovers
  // nothing.
  void pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    gui.pass([&] { draw_overlay_panels(frame, commands); }, at, down);
  }
  // Windows that size themselves to their content learn that size by being drawn, and a centred
  // one can only then find its place. Several passes let both come to rest before a test measures
  // them.
  void settle() {
    for (int i = 0; i < 8; ++i) pass();
  }
  // Hover, press and release take a pass each, because ImGui sees button changes between frames
  // and a button reports its click on release over the same item.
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
  // Counts the vertices of the whole pass, so an element the two id checks do not name would fail
  // here too.
  EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, 0);
  EXPECT_TRUE(rig.commands.empty());
}

// The door card lies under the media pill and the live button: it is drawn first.
TEST(OverlayPanels, TheDoorCardIsDrawnBeforeThePillAndTheLiveButton) {
  PanelsRig rig;
  rig.frame.door = DoorCard{"Summer 2019.zip", "ZIP Archive", "P"};
  rig.frame.media_pill = MediaPill{.info_text = "Summer 2019.zip"};
  rig.frame.live_button = LiveButton{"Space", 1.0f, 1};
  rig.settle();
  // ImGui keeps this list in display order, back to front, so a smaller index lies further down.
  const ImVector<ImGuiWindow*>& order = ImGui::GetCurrentContext()->Windows;
  const auto at = [&](const char* id) {
    return std::find(order.begin(), order.end(), rig.gui.window(id)) - order.begin();
  };
  // Checked first because an absent window would get the end of the list as its index and make the
  // comparisons below meaningless.
  ASSERT_TRUE(rig.gui.shown(kDoorCardId));
  ASSERT_TRUE(rig.gui.shown(kMediaPillId));
  ASSERT_TRUE(rig.gui.shown(kLiveButtonId));
  EXPECT_LT(at(kDoorCardId), at(kMediaPillId));
  EXPECT_LT(at(kMediaPillId), at(kLiveButtonId));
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
  // 117 points in all: two rows of 34, two gaps of 18 and a hint line of 13.
  EXPECT_NEAR(w->Size.y, 34 + 18 + 34 + 18 + 13, 2) << "two buttons, two gaps, the hint";

  // The first row and the gap take 52 points, and 17 more is the middle of the second row. The
  // later click, 5 points in from the left and 17 down, lands near the edge of the first row.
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
  // With no shortcut to show, the width is that of the longer label alone; bound shortcuts can
  // only widen it.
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
  // With no side panels the card has its width of 520, from 140 to 660 on the 800-point screen.
  EXPECT_NEAR(w->Size.x, 520, 0.5);
  EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 400, 0.5);
  EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 300, 0.5);
  EXPECT_LE(w->Size.y, 600 - 16 + 0.5) << "within the help's maximum";
  // The close button is aimed at from the right edge, 24 points in, and 17 down in the title row.
  rig.click(ImVec2(w->Pos.x + 520 - 24, w->Pos.y + 17));
  ASSERT_EQ(rig.commands.size(), 1u);
  EXPECT_EQ(kind_of(rig.commands[0]), PanelKind::ToggleHelp);
}

// The panels screenshot's scene draws the help with both side panels on a 1200-point screen:
// its card ends clear of the inspector's and starts clear of the folders'.
TEST(OverlayPanels, TheHelpBesideBothSidePanelsCoversNeither) {
  // 1200 less panels of 280 and 360 leaves 560 points, from which the margins and clearances still
  // have to come, so the help has to fit a limited gap.
  PanelsRig rig(1200, 700);
  rig.frame.help = keyboard_help_rows(default_keymap());
  rig.frame.folders = FolderPanelModel{};
  rig.frame.inspector =
      InspectorModel{std::vector<DetailsRow>{rk::hud::InfoLine{"a.jpg", true}}, 0};
  rig.frame.folders_width = 280;
  rig.frame.inspector_width = 360;
  rig.settle();
  ImGuiWindow* help = rig.gui.window(kHelpId);
  ImGuiWindow* inspector = rig.gui.window(kInspectorId);
  ImGuiWindow* folders = rig.gui.window(kFoldersId);
  ASSERT_TRUE(help && inspector && folders);
  // Half a point of slack on both sides allows for positions rounded to whole pixels.
  EXPECT_LE(help->Pos.x + help->Size.x, inspector->Pos.x - kHelpClearance + 0.5f);
  EXPECT_GE(help->Pos.x, folders->Pos.x + folders->Size.x + kHelpClearance - 0.5f);
  // Keeping clear of the panels must not squeeze the help below its least width.
  EXPECT_GE(help->Size.x, kHelpMinWidth);
}

TEST(OverlayPanels, HelpColumnsSplitWithTheExtraRowFirst) {
  // The result is the first column's row count, half rounded up: 5 rows split into 3 and 2, and a
  // single row leaves the second column empty.
  EXPECT_EQ(help_split(5), 3u);
  EXPECT_EQ(help_split(1), 1u);
  EXPECT_EQ(help_split(20), 10u);
  EXPECT_EQ(help_split(0), 0u);
}

TEST(OverlayPanels, ALowWindowKeepsTheHelpAtItsFloor) {
  // At 150 points the screen is lower than the card's floor of 220, so the floor wins over the
  // screen's height.
  PanelsRig rig(800, 150);
  rig.frame.help = keyboard_help_rows(default_keymap());
  rig.settle();
  ImGuiWindow* w = rig.gui.window(kHelpId);
  ASSERT_TRUE(w);
  EXPECT_NEAR(w->Size.y, 220, 0.5) << "the body scrolls within 220";
}

// The door picture's display height on a card at one pixel per point: 162 wide at most.
float door_art_height() {
  const auto& picture = door_picture();
  if (!picture) return 0;
  // Taking a height of at least 1 keeps the division defined.
  const float aspect = float(picture->width) / float(std::max(picture->height, 1u));
  // A 324 by 216 picture has an aspect of 1.5 and is shown 162 wide, hence 108 high; a picture
  // narrower than 162 keeps its own width.
  return std::min(float(picture->width), 162.0f) / aspect;
}

TEST(OverlayPanels, DoorCardIsCentredBelowTheToolbarAndOpens) {
  PanelsRig rig;
  rig.frame.top_inset = 44;
  rig.frame.door = DoorCard{"holiday.zip", "ZIP Archive", "P"};
  rig.settle();
  ASSERT_TRUE(rig.gui.shown(kDoorCardId));
  ImGuiWindow* w = rig.gui.window(kDoorCardId);
  EXPECT_NEAR(w->Size.x, 216, 0.5) << "a short ZIP archive";
  // 108 is half the card's width of 216, so the left edge is at 292.
  EXPECT_NEAR(w->Pos.x, 400 - 108, 0.5);
  // The Open row, centred, below title (34), divider (1), margin (16), the art and 12, name and
  // 12.
  const float art = door_art_height();
  // A missing picture gives a height of 0 and stops the test here, before a click is aimed with
  // it.
  ASSERT_GT(art, 32);
  // The art starts 51 points down, the Open row 39 below the art's end, and 17 more is the row's
  // middle. Art 108 points high would put the click 215 below the card's top.
  const float row_y = w->Pos.y + 34 + 1 + 16 + art + 12 + 15 + 12 + 17;
  rig.click(ImVec2(400, row_y));
  ASSERT_EQ(rig.commands.size(), 1u);
  EXPECT_EQ(kind_of(rig.commands[0]), PanelKind::PressPlay);
}

TEST(OverlayPanels, TheDoorCardShowsTheDoorPictureMadeOnceAsATexture) {
  const auto& picture = door_picture();
  ASSERT_TRUE(picture);
  PanelsRig rig;
  rig.frame.top_inset = 44;
  rig.frame.door = DoorCard{"holiday.zip", "ZIP Archive", "P"};
  rig.settle();
  std::optional<DoorArt> art;
  // Fetched inside a pass, on the rig's own GUI context, after the card has already been drawn
  // many times; the count below shows that those passes shared one texture.
  rig.gui.pass([&] { art = door_art_texture(); });
  ASSERT_TRUE(art);
  EXPECT_EQ(art->width, picture->width);
  EXPECT_EQ(art->height, picture->height);
  EXPECT_EQ(rig.gui.ui.textures().count_named(kDoorArtName), 1u) << "one texture for every pass";

  // The card draws it, centred, 162 points wide.
  rig.pass();
  // The draw data is that of the latest pass only. The pass that fetched the texture drew no card,
  // hence the further pass just above.
  bool drawn = false;
  for (int l = 0; l < ImGui::GetDrawData()->CmdListsCount; ++l) {
    const ImDrawList* list = ImGui::GetDrawData()->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TextureId != art->texture.id()) continue;
      drawn = true;
      // Indices count from the command's own VtxOffset, not from the start of the list's vertex
      // buffer.
      const ImDrawVert* v = list->VtxBuffer.Data + cmd.VtxOffset;
      const ImDrawIdx* idx = list->IdxBuffer.Data + cmd.IdxOffset;
      float min_x = FLT_MAX, max_x = -FLT_MAX;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        min_x = std::min(min_x, v[idx[i]].pos.x);
        max_x = std::max(max_x, v[idx[i]].pos.x);
      }
      EXPECT_NEAR(max_x - min_x, 162, 0.5);
      EXPECT_NEAR((min_x + max_x) / 2, 400, 0.5);
    }
  }
  EXPECT_TRUE(drawn) << "no draw command samples the door art";

  // Its texels are the picture's, premultiplied as the GUI's textures are.
  const ui::RegisteredTexture* texture = rig.gui.ui.textures().find(art->texture.raw_id());
  ASSERT_TRUE(texture);
  ASSERT_EQ(texture->pixels.size(), picture->pixels.size());
  std::size_t clear = 0, partial = 0;
  // Four bytes make one texel, so i / 4 in the message is the texel's number.
  for (std::size_t i = 0; i < texture->pixels.size(); i += 4) {
    const std::uint8_t* from = picture->pixels.data() + i;
    // The picture holds straight alpha and the texture premultiplied, so the bytes cannot be
    // compared directly wherever alpha is below 255.
    const ui::Colour want = ui::premultiplied(from[0], from[1], from[2], from[3]);
    const ui::Colour got{texture->pixels[i], texture->pixels[i + 1], texture->pixels[i + 2],
                         texture->pixels[i + 3]};
    ASSERT_EQ(got, want) << "texel " << i / 4;
    // Counting both kinds shows that the comparison met transparent and half-transparent texels;
    // on a wholly opaque picture it would say nothing about premultiplying.
    clear += from[3] == 0;
    partial += from[3] > 0 && from[3] < 255;
  }
  EXPECT_GT(clear, 0u) << "the picture keeps a transparent margin";
  EXPECT_GT(partial, 0u) << "and soft edges";

  // Another GUI context makes its own.
  testing::OverlayGui other;
  std::optional<DoorArt> other_art;
  other.pass([&] { other_art = door_art_texture(); });
  ASSERT_TRUE(other_art);
  EXPECT_EQ(other.ui.textures().count_named(kDoorArtName), 1u);
}

TEST(OverlayPanels, ScanPillTextsAndCancel) {
  // A count of 0 gives the searching text in place of a number; the escaped bytes are the UTF-8
  // ellipsis. Larger counts are grouped in thousands.
  EXPECT_EQ(scan_pill_status({"Photos", "", 0}), "Searching\xE2\x80\xA6");
  EXPECT_EQ(scan_pill_status({"Photos", "", 1234}), "1,234 found");
  EXPECT_EQ(scan_pill_title({"Photos", "", 0}), "Scanning Photos");

  PanelsRig rig;
  rig.frame.top_inset = 44;
  rig.frame.scan = ScanPill{"Photos", "2019/Summer", 1234};
  rig.settle();
  ASSERT_TRUE(rig.gui.shown(kScanPillId));
  ImGuiWindow* w = rig.gui.window(kScanPillId);
  // The top inset of 44 and the panel margin of 24 put the pill's top at 68.
  EXPECT_NEAR(w->Pos.y, 44 + 24, 0.5);
  EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 400, 0.5);
  // Measured inside a pass of its own, where the fonts are there to measure with. That pass draws
  // no pill; the click's first pass brings it back before the press.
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
