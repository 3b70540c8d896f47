// A GUI context between frames: when it wants to be drawn again, fonts baked per pixel size and
// on demand, per-widget animations kept only while shown.
#include <gtest/gtest.h>

#include "rk-ui/row_widgets.h"
#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

TEST(UiContext, AnIdleFrameWantsNoRepaintAndTheEarliestRequestWins) {
  test::TestGui gui;
  const auto still = [] { ImGui::TextUnformatted("still"); };
  gui.frame(still);
  gui.frame(still);
  EXPECT_FALSE(gui.frame(still).repaint_after);
  const FrameOutput out = gui.frame([&] {
    still();
    gui.ui.request_repaint_after(0.5);
    gui.ui.request_repaint_after(0.2);
    gui.ui.request_repaint_after(3.0);
  });
  EXPECT_DOUBLE_EQ(*out.repaint_after, 0.2);
  EXPECT_FALSE(gui.frame(still).repaint_after);
}

// What a frame's input or its own drawing changed after it was drawn shows in the next frame:
// a frame that took a press, a release, a move, the wheel or a key, or whose content grew,
// asks for the next one at once; the frames after it settle and ask for none.
TEST(UiContext, AFrameThatTookInputOrChangedItsLayoutAsksForTheNextAtOnce) {
  const ImVec2 over(40, 20), elsewhere(200, 200);
  bool grown = false;
  const std::function<void()> content = [&] {
    ImGui::Button("button");
    if (grown) ImGui::TextUnformatted("one more line");
  };
  // Each step answers the output of the frame that took its input.
  struct Case {
    const char* what;
    std::function<FrameOutput(test::TestGui&)> step;
  };
  const std::vector<Case> cases = {
      {"press",
       [&](test::TestGui& g) {
         return g.frame(content, {over, true});
       }},
      {"release",
       [&](test::TestGui& g) {
         g.frame(content, {over, true});
         g.frame(content, {over, true});
         return g.frame(content, {over, false});
       }},
      {"move",
       [&](test::TestGui& g) {
         return g.frame(content, {over, false});
       }},
      {"wheel",
       [&](test::TestGui& g) {
         ImGui::GetIO().MouseWheel = 1;
         return g.frame(content, {elsewhere, false});
       }},
      {"key",
       [&](test::TestGui& g) {
         return g.frame(content, {elsewhere, false}, {ImGuiKey_Tab});
       }},
      {"content",
       [&](test::TestGui& g) {
         grown = true;
         return g.frame(content, {elsewhere, false});
       }},
  };
  for (const Case& c : cases) {
    test::TestGui gui;
    grown = false;
    for (int i = 0; i < 3; ++i) gui.frame(content, {elsewhere, false});
    ASSERT_FALSE(gui.frame(content, {elsewhere, false}).repaint_after) << c.what;
    const FrameOutput taken = c.step(gui);
    ASSERT_TRUE(taken.repaint_after) << c.what;
    EXPECT_EQ(*taken.repaint_after, 0.0) << c.what;
    const ImVec2 rest = ImGui::GetIO().MousePos;
    bool settled = false;
    for (int i = 0; i < 3 && !settled; ++i) {
      settled = !gui.frame(content, {rest, ImGui::GetIO().MouseDown[0]}).repaint_after;
    }
    EXPECT_TRUE(settled) << c.what << ": the frames after it kept asking";
  }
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
