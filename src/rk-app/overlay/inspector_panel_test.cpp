// The inspector on a GUI context: the tab strip's fallbacks, where the panel sits and how wide,
// the clicks of its tabs, copy and close buttons, the resize strip's clamp, and the Details rows
// wrapping in their columns.
#include "rk-app/overlay/inspector_panel.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_panels.h"
#include "rk-app/overlay/overlay_test_gui.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/ui_context.h"

namespace rk::app {
namespace {

// Keeps one GUI, one frame and one command list across passes, so ImGui's hover and press state
// carries over. The commands are collected but not applied to the frame, so a clicked tab or a
// dragged width leaves the panel as it was set up.
struct InspectorRig {
  testing::OverlayGui gui{1000, 700};
  OverlayFrame frame;
  ui::PanelCommands commands;

  // The content is one details row whatever the tab, so the tests for tabs 1 and 2 exercise the
  // header rather than those pages' own bodies.
  explicit InspectorRig(std::uint8_t tab = 0, float width = 360) {
    frame.inspector = InspectorModel{std::vector<DetailsRow>{rk::hud::InfoLine{"a.jpg", true}},
                                     tab};
    frame.inspector_width = width;
  }
  // The default position is ImGui's "no mouse" value, so a plain pass hovers nothing. The tests
  // rely on commands piling up from pass to pass until they are cleared.
  void pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    gui.pass([&] { draw_overlay_panels(frame, commands); }, at, down);
  }
  // Sizes measured in one pass take effect in a later one, so the layout gets eight passes to come
  // to rest. The strip reports those passes leave behind are then thrown away.
  void settle() {
    for (int i = 0; i < 8; ++i) pass();
    commands.clear();
  }
  // Hover, press and release need a pass each, because ImGui's buttons by default report a click
  // on release, and only if the press began on them.
  void click(ImVec2 at) {
    pass(at);
    pass(at, true);
    pass(at);
  }
  // The commands other than the per-frame strip report.
  std::vector<ui::PanelCommand> clicks() const {
    std::vector<ui::PanelCommand> out;
    for (const auto& c : commands) {
      // The strip arrives on every pass, so the three passes of one click would otherwise add
      // three commands to the count.
      if (kind_of(c) != PanelKind::InspectorEdge) out.push_back(c);
    }
    return out;
  }
  ImRect panel() {
    ImGuiWindow* w = gui.window(kInspectorId);
    return w ? w->Rect() : ImRect();
  }
  // The centre of a tab, from the strip as the panel lays it out.
  ImVec2 tab_centre(std::size_t index) {
    // Read before the measuring pass below, which does not draw the panels.
    const ImRect p = panel();
    std::array<float, 3> labels{};
    gui.pass([&] {
      for (std::size_t i = 0; i < 3; ++i) {
        labels[i] = ui::panel_label(kInspectorTabs[i].label, {12.5f, ui::FontFamily::Proportional},
                                    ui::kTransparent)
                        .size.x;
      }
    });
    // The panel's own arithmetic is repeated here: at width 360 the strip gets 360 - 14 - 82 - 8 =
    // 256 points.
    const float x0 = p.Min.x + 14;
    const TabStrip strip = inspector_tab_strip(labels, std::max(p.Max.x - 82 - 8 - x0, 40.0f));
    float x = x0 + 2 * strip.scale;
    for (std::size_t i = 0; i < index; ++i) x += strip.widths[i] * strip.scale;
    return ImVec2(x + strip.widths[index] * strip.scale / 2, p.Min.y + 17);
  }
};

// The labels sum to 115, so the totals are 115 + 3 * 37.5 + 4 = 231.5, then 115 + 3 * 20 + 4 =
// 179. The icon strip does not depend on the labels. Each limit is tried exactly and 0.1 below,
// which pins down that an exact fit still counts as fitting.
TEST(InspectorTabStrip, FallsBackFromIconsWithLabelsToLabelsToIconsThenScales) {
  const std::array<float, 3> labels{40, 25, 50};
  struct Case {
    float available;
    TabLayout layout;
    float total;
    float scale;
  };
  // Icons with labels: each label + 37.5, and 4; labels only: each + 20, and 4; icons: 89.5.
  const Case cases[] = {
      {400, TabLayout::IconAndLabel, 231.5f, 1},   {231.5f, TabLayout::IconAndLabel, 231.5f, 1},
      {231.4f, TabLayout::LabelOnly, 179, 1},      {179, TabLayout::LabelOnly, 179, 1},
      {178.9f, TabLayout::IconOnly, 89.5f, 1},     {89.5f, TabLayout::IconOnly, 89.5f, 1},
      {40, TabLayout::IconOnly, 89.5f, 40 / 89.5f},
  };
  for (const Case& c : cases) {
    const TabStrip strip = inspector_tab_strip(labels, c.available);
    EXPECT_EQ(strip.layout, c.layout) << c.available;
    EXPECT_FLOAT_EQ(strip.total, c.total) << c.available;
    EXPECT_FLOAT_EQ(strip.scale, c.scale) << c.available;
  }
  EXPECT_EQ(inspector_tab_strip(labels, 400).widths, (std::array<float, 3>{77.5f, 62.5f, 87.5f}));
  // 200 lies between 179 and 231.5, so these are label-only widths: 40 + 20, 25 + 20 and 50 + 20.
  EXPECT_EQ(inspector_tab_strip(labels, 200).widths, (std::array<float, 3>{60, 45, 70}));
}

TEST(InspectorPanel, SitsTopRightBelowTheToolbarAtItsWidth) {
  for (const float width : {300.0f, 360.0f, 560.0f}) {
    InspectorRig rig(0, width);
    rig.frame.top_inset = 44;
    rig.settle();
    ASSERT_TRUE(rig.gui.shown(kInspectorId));
    const ImRect p = rig.panel();
    EXPECT_FLOAT_EQ(p.Max.x, 1000 - 24) << width;
    EXPECT_FLOAT_EQ(p.Min.y, 44 + 24) << width;
    EXPECT_FLOAT_EQ(p.GetWidth(), width);
  }
  InspectorRig closed;
  // Without a model there is no window and not even a strip report, so the command list must stay
  // empty.
  closed.frame.inspector.reset();
  closed.settle();
  EXPECT_FALSE(closed.gui.shown(kInspectorId));
  EXPECT_TRUE(closed.commands.empty());
}

TEST(InspectorPanel, TabsSwitchPagesAndTheCurrentTabDoesNothing) {
  InspectorRig rig(0);
  rig.settle();
  rig.click(rig.tab_centre(0));
  EXPECT_TRUE(rig.clicks().empty()) << "the current tab";
  // Tab 0 stays the open page throughout, since the rig does not apply SelectInspectorTab; 2 and 1
  // are therefore both other tabs when clicked.
  for (const std::uint8_t tab : {2, 1}) {
    rig.commands.clear();
    rig.click(rig.tab_centre(tab));
    const auto clicks = rig.clicks();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(kind_of(clicks[0]), PanelKind::SelectInspectorTab);
    EXPECT_EQ(clicks[0].payload, tab);
  }
}

TEST(InspectorPanel, CopyFollowsTheTabAndCloseAndCopyStayPutWhenNarrow) {
  for (const float width : {300.0f, 360.0f}) {
    for (std::uint8_t tab = 0; tab < 3; ++tab) {
      InspectorRig rig(tab, width);
      rig.settle();
      const ImRect p = rig.panel();
      // Copy and close are clicked in separate passes, so the order checked below is that of the
      // clicks. The panel is still there for the second one whatever the first did.
      rig.click(ImVec2(p.Max.x - 48, p.Min.y + 17));
      rig.click(ImVec2(p.Max.x - 24, p.Min.y + 17));
      const auto clicks = rig.clicks();
      ASSERT_EQ(clicks.size(), 2u) << width << " " << int(tab);
      // The copy kinds must stay consecutive in tab order, as the tab is added to CopyDetails.
      EXPECT_EQ(clicks[0].kind, std::uint8_t(PanelKind::CopyDetails) + tab);
      EXPECT_EQ(kind_of(clicks[1]), PanelKind::CloseInspector);
    }
  }
}

// The header row is filled in by hand because one pointer cannot click two buttons in the same
// frame.
TEST(InspectorPanel, CloseComesBeforeCopyInOneFrame) {
  ui::HeaderRow header;
  header.copy_clicked = header.close_clicked = true;
  ui::PanelCommands commands;
  append_header_commands(header, 2, commands);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(kind_of(commands[0]), PanelKind::CloseInspector);
  EXPECT_EQ(kind_of(commands[1]), PanelKind::CopyDescription);
}

TEST(InspectorPanel, TheLeftEdgeWidensWithin300To560AndReportsItsStrip) {
  struct Case {
    float width, drag, emitted;
  };
  // Dragging leftwards widens; the width never leaves 300..560.
  const Case cases[] = {{360, -50, 410}, {360, 30, 330}, {520, -100, 560}, {320, 80, 300}};
  for (const Case& c : cases) {
    InspectorRig rig(0, c.width);
    rig.settle();
    const ImRect p = rig.panel();
    // Three points in is inside the 7-point strip.
    const ImVec2 grab(p.Min.x + 3, p.GetCenter().y);
    rig.pass(grab);
    rig.pass(grab, true);
    // Only the pass that moves the pointer is read, where the width is the old one minus the drag:
    // 360 + 50 = 410, while 520 + 100 = 620 stops at 560 and 320 - 80 = 240 at 300.
    rig.commands.clear();
    rig.pass(ImVec2(grab.x + c.drag, grab.y), true);
    std::optional<float> emitted;
    std::optional<OverlayRect> strip;
    for (const auto& command : rig.commands) {
      if (kind_of(command) == PanelKind::SetInspectorWidth) emitted = command.value;
      if (kind_of(command) == PanelKind::InspectorEdge) strip = command_rect(command);
    }
    ASSERT_TRUE(emitted) << c.width << " " << c.drag;
    EXPECT_FLOAT_EQ(*emitted, c.emitted);
    ASSERT_TRUE(strip);
    // The strip matches the rectangle from before the drag, since the frame still holds the old
    // width.
    EXPECT_EQ(*strip, (OverlayRect{p.Min.x, p.Min.y, p.Min.x + 7, p.Max.y}));
  }
}

TEST(InspectorPanel, EveryFrameReportsTheStripAndAQuietFrameNothingElse) {
  InspectorRig rig;
  rig.settle();
  rig.pass();
  ASSERT_EQ(rig.commands.size(), 1u);
  EXPECT_EQ(kind_of(rig.commands[0]), PanelKind::InspectorEdge);
}

// The Details page's content height, as its scroll body remembers it.
float details_height(std::vector<DetailsRow> rows) {
  InspectorRig rig;
  rig.frame.inspector->content = std::move(rows);
  rig.settle();
  rig.gui.ui.make_current();
  // The key is the page's height key hashed with the hash of "rk_scroll_h" as seed; a change to
  // either name makes this lookup answer 0.
  const float* h = rig.gui.ui.data().get<float>(ImHashStr("insp_details", 0, ImHashStr("rk_scroll_h")));
  return h ? *h : 0;
}

TEST(InspectorDetails, LongValuesAndLabelsWrapInTheirColumns) {
  using rk::hud::InfoPair;
  const float one = details_height({InfoPair{"Make", "Canon"}});
  const float two = details_height({InfoPair{"Make", "Canon"}, InfoPair{"Model", "EOS"}});
  // The difference is one row with its spacing. Half of it serves as the threshold below, so a
  // second line is noticed without relying on exact font heights.
  const float row = two - one;
  ASSERT_GT(row, 13);
  // Ends in 60 and then 59 letters x with a space between them, far too long for one line of the
  // value column.
  const std::string words = "wrapping value " + std::string(120, 'x').replace(60, 1, " ");
  EXPECT_GT(details_height({InfoPair{"Make", words}}), one + row / 2) << "the value wraps";
  EXPECT_GT(details_height({InfoPair{"Lens Specification Of The Camera", "x"}}), one + row / 2)
      << "the label wraps in its 156 points";
}

}  // namespace
}  // namespace rk::app
