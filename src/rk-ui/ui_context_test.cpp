// A GUI context between frames: when it wants to be drawn again, fonts baked per pixel size and
// on demand, per-widget animations kept only while shown.
#include <gtest/gtest.h>

#include "rk-ui/row_widgets.h"
#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

TEST(UiContext, AnIdleFrameWantsNoRepaintAndTheEarliestRequestWins) {
  test::TestGui gui;
  gui.frame([] {});
  gui.frame([] {});
  EXPECT_FALSE(gui.frame([] { ImGui::TextUnformatted("still"); }).repaint_after);
  const FrameOutput out = gui.frame([&] {
    gui.ui.request_repaint_after(0.5);
    gui.ui.request_repaint_after(0.2);
    gui.ui.request_repaint_after(3.0);
  });
  EXPECT_DOUBLE_EQ(*out.repaint_after, 0.2);
  EXPECT_FALSE(gui.frame([] {}).repaint_after);
}

TEST(UiContext, AnEditedTextFieldAsksForItsCursorsBlink) {
  test::TestGui gui;
  std::string text = "abc";
  const auto draw = [&] { text_field(text, "hint").show(palette(true), "##field"); };
  gui.click([&](bool) { draw(); }, ImVec2(40, 20));
  const FrameOutput out = gui.frame(draw, {ImVec2(40, 20), false});
  ASSERT_TRUE(out.repaint_after);
  EXPECT_GT(*out.repaint_after, 0.0);
  EXPECT_LE(*out.repaint_after, 0.8 + 0.3);
}

TEST(UiContext, FontsAreBakedPerPixelSizeAndOnDemand) {
  test::TestGui gui;
  ImFont* at_one = nullptr;
  gui.frame([&] { at_one = gui.ui.font(TextStyle::Body); });
  EXPECT_FLOAT_EQ(at_one->FontSize, 14.5f);
  gui.ppp = 2.0f;
  ImFont* at_two = nullptr;
  gui.frame([&] { at_two = gui.ui.font(TextStyle::Body); });
  EXPECT_FLOAT_EQ(at_two->FontSize, 29.0f);
  // Drawn at 14.5 points either way.
  EXPECT_FLOAT_EQ(at_two->FontSize * ImGui::GetIO().FontGlobalScale, 14.5f);

  // A size no text style has: the nearest serves this frame, the exact one the next.
  const FontId odd{19.0f, FontFamily::Semibold};
  ImFont* first = nullptr;
  const FrameOutput out = gui.frame([&] { first = gui.ui.font(odd); });
  EXPECT_EQ(out.repaint_after, 0.0);
  EXPECT_FLOAT_EQ(first->FontSize, 34.0f);  // semibold 17 at 2 pixels per point
  ImFont* next = nullptr;
  gui.frame([&] { next = gui.ui.font(odd); });
  EXPECT_FLOAT_EQ(next->FontSize, 38.0f);
}

TEST(UiContext, TheSemiboldFamilyFallsBackToTheRegularFaceForMissingGlyphs) {
  test::TestGui gui;
  gui.frame([&] {
    ImFont* semibold = gui.ui.font({17.0f, FontFamily::Semibold});
    for (ImWchar c : {ImWchar(0x2026), ImWchar(0x2318), ImWchar(0x21E7), ImWchar(0x25B8)}) {
      EXPECT_NE(semibold->FindGlyphNoFallback(c), nullptr) << std::hex << int(c);
    }
  });
}

TEST(UiContext, AnimationsLiveWhileTheirWidgetIsShown) {
  test::TestGui gui;
  gui.dt = 1.0 / 48.0;
  const ImGuiID id = 1234;
  float t = -1;
  gui.frame([&] { t = gui.ui.animate_bool(id, false); });
  EXPECT_EQ(t, 0.0f);
  gui.frame([&] { t = gui.ui.animate_bool(id, true); });
  EXPECT_FLOAT_EQ(t, 0.25f);
  gui.frame([] {});  // not shown for a frame: forgotten
  gui.frame([&] { t = gui.ui.animate_bool(id, true); });
  EXPECT_EQ(t, 1.0f);  // starts at its target again
}

}  // namespace
}  // namespace rk::ui
