// The widgets under synthetic input: clicks, keyboard activation, animation over the frames'
// time, and their sizes and colours.
#include <gtest/gtest.h>

#include "rk-ui/buttons.h"
#include "rk-ui/extra_widgets.h"
#include "rk-ui/row_widgets.h"
#include "rk-ui/tab_button.h"
#include "rk-ui/toggle_switch.h"
#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

// Focuses the last item as keyboard navigation would.
void focus_last_item() {
  // Call this straight after the widget and inside the same frame: LastItemData holds only the
  // most recent item, and the current window must be the one that owns it.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGui::SetFocusID(g.LastItemData.ID, ImGui::GetCurrentWindow());
  // Comes after SetFocusID, which can switch the highlight off itself; the toolkit ignores Space
  // on the focused item while the highlight is disabled.
  g.NavDisableHighlight = false;
}

TEST(ToggleSwitch, AClickedSwitchReadsOnInTheSameFrame) {
  test::TestGui gui;
  const Palette p = palette(true);
  bool value = false;
  Response seen{};
  int label_glyphs = 0;
  bool flipped_in_release_frame = false;
  // The pointer lands at (26, 17): the window's margin of 6 plus half of the 40 by 22 switch. The
  // callback overwrites `seen` and `label_glyphs` on each call, so the checks below see the last
  // frame drawn.
  gui.click(
      [&](bool releasing) {
        const int first = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        seen = toggle_row(p, "switch", value);
        // The label is the only thing in text_weak: four vertices a glyph.
        const ImDrawList* list = ImGui::GetWindowDrawList();
        int vertices = 0;
        for (int i = first; i < list->VtxBuffer.Size; ++i) {
          // Each comparison adds 0 or 1, so "On" gives 8 vertices and 2 glyphs, where "Off" would
          // give 12 and 3.
          vertices += list->VtxBuffer[i].col == p.text_weak.packed();
        }
        label_glyphs = vertices / 4;
        // `value` is flipped through the reference during the call above, so all three conditions
        // are tested within the releasing frame itself.
        if (releasing) flipped_in_release_frame = seen.clicked && seen.changed && value;
      },
      ImVec2(6 + 20, 6 + 11));
  EXPECT_TRUE(flipped_in_release_frame);
  EXPECT_TRUE(value);
  // The label drawn after the switch in that frame is "On", not "Off".
  EXPECT_EQ(label_glyphs, 2);
  EXPECT_EQ(seen.rect.GetWidth(), 40.0f);
  EXPECT_EQ(seen.rect.GetHeight(), 22.0f);
}

TEST(ToggleSwitch, TheKnobSlidesOverATwelfthOfASecond) {
  test::TestGui gui;
  gui.dt = 1.0 / 48.0;  // a quarter of the animation time a frame
  const Palette p = palette(true);
  bool value = false;
  float knob_x = 0, left = 0;
  const auto draw = [&] {
    const int first = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    left = toggle_switch(p, "switch", value).rect.Min.x;
    // The knob's centre: the mean of its opaque white vertices.
    const ImDrawList* list = ImGui::GetWindowDrawList();
    float sum = 0;
    int n = 0;
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
      // The anti-aliased fringe is transparent and so packs to a different colour; the circle's
      // remaining vertices average to its centre.
      if (list->VtxBuffer[i].col == kWhite.packed()) {
        sum += list->VtxBuffer[i].pos.x;
        ++n;
      }
    }
    // With no white vertex found, -1 avoids a division by zero and lies far enough from the
    // expected positions to fail the checks.
    knob_x = n ? sum / float(n) : -1;
  };
  // A frame with the switch off comes first, so the change of `value` below has a resting position
  // to animate from: 11, half the height of 22.
  gui.frame(draw);
  EXPECT_NEAR(knob_x - left, 11.0f, 0.01f);
  value = true;
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    const FrameOutput out = gui.frame(draw);
    // The travel is 40 - 22 = 18 points in equal steps: 15.5, 20, 24.5, then 29, which is 11 short
    // of the right edge. A repaint is asked for until the knob arrives.
    EXPECT_NEAR(knob_x - left, 11.0f + 18.0f * float(step) / 4.0f, 0.01f);
    EXPECT_EQ(out.repaint_after.has_value(), step < 4);
  }
}

TEST(ToggleSwitch, EnterOrSpaceFlipsAFocusedSwitch) {
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Space}) {
    SCOPED_TRACE(int(key));
    test::TestGui gui;
    const Palette p = palette(true);
    bool value = false;
    gui.frame([&] { toggle_switch(p, "switch", value); });
    gui.frame([&] {
      toggle_switch(p, "switch", value);
      focus_last_item();
    });
    Response r{};
    gui.frame([&] { r = toggle_switch(p, "switch", value); }, {}, {key});
    // The value is checked after one more frame, so a flip landing in either frame passes, while a
    // second flip would turn it back to false.
    gui.frame([&] { toggle_switch(p, "switch", value); });
    EXPECT_TRUE(value);
  }
}

TEST(Buttons, EnterPressesTheFocusedButton) {
  test::TestGui gui;
  const Palette p = palette(true);
  // The two buttons add different amounts, so a total of 10 means one press of the filled button
  // and none of the plain one; both together would give 11.
  int presses = 0;
  const auto draw = [&] {
    if (plain_button(p, "Open").clicked) ++presses;
    if (filled_button(p.accent, "Describe").clicked) presses += 10;
  };
  // The window's first frames settle its own keyboard focus; then the filled button takes it.
  gui.frame(draw);
  gui.frame([&] {
    // The filled button is drawn last, which makes it the item that gets the focus.
    draw();
    focus_last_item();
  });
  gui.frame(draw, {}, {ImGuiKey_Enter});
  EXPECT_EQ(presses, 10);
}

TEST(Buttons, FilledShadesAndTextColour) {
  const FilledShades brand = filled_shades(kBrandAccent);
  EXPECT_EQ(brand.text, kWhite);
  EXPECT_EQ(brand.hover, lerp_premultiplied(kBrandAccent, kWhite, 0.10f));
  EXPECT_EQ(brand.press, lerp_premultiplied(kBrandAccent, kBlack, 0.12f));
  // A light fill takes dark text, where the brand accent above takes white.
  EXPECT_EQ(filled_shades(Colour::hex(0xFFD23F)).text, Colour::hex(0x1A1A1A));
}

TEST(Buttons, AHoveredButtonShowsTheAccentOutline) {
  test::TestGui gui;
  const Palette p = palette(true);
  const auto accent_vertices = [&] {
    std::size_t n = 0;
    const ImDrawList* list = ImGui::GetWindowDrawList();
    for (const ImDrawVert& v : list->VtxBuffer) n += v.col == p.accent.packed();
    return n;
  };
  std::size_t resting = 0, hovered = 0;
  gui.frame([&] {
    plain_button(p, "Open");
    resting = accent_vertices();
  });
  gui.frame(
      [&] {
        plain_button(p, "Open");
        hovered = accent_vertices();
      },
      {ImVec2(20, 20), false});
  EXPECT_EQ(resting, 0u);
  EXPECT_GT(hovered, 0u);
}

TEST(ProgressBar, TheFilledPartKeepsARoundCap) {
  struct Case {
    float fraction, filled;  // filled: 0 for none
  };
  // On a bar of 300 points, 0.01 would fill 3 but is raised to 12, the bar's height, so the cap
  // stays round. Fractions below 0 draw nothing and those above 1 fill the whole bar.
  const Case cases[] = {{0.0f, 0}, {-1.0f, 0}, {0.01f, 12}, {0.5f, 150}, {1.5f, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    test::TestGui gui;
    gui.width = 312;  // 300 points of content inside the window's margins
    const Palette p = palette(true);
    // The extremes start inverted, so they stay with min above max when no accent vertex is found.
    float min_x = 1e9f, max_x = -1e9f;
    Response r{};
    gui.frame([&] {
      const int first = ImGui::GetWindowDrawList()->VtxBuffer.Size;
      r = progress_bar(p, c.fraction);
      const ImDrawList* list = ImGui::GetWindowDrawList();
      for (int i = first; i < list->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = list->VtxBuffer[i];
        if (v.col == p.accent.packed()) {
          min_x = std::min(min_x, v.pos.x);
          max_x = std::max(max_x, v.pos.x);
        }
      }
    });
    EXPECT_EQ(r.rect.GetWidth(), 300.0f);
    EXPECT_EQ(r.rect.GetHeight(), 12.0f);
    if (c.filled == 0) {
      EXPECT_GT(min_x, max_x) << "no accent drawn";
    } else {
      // Anti-aliasing adds half a point of fringe on each side.
      EXPECT_NEAR(max_x - min_x, c.filled, 1.01f);
    }
  }
}

TEST(RowLabel, AnImageIsTwentyPointsHighByItsAspect) {
  test::TestGui gui;
  const Palette p = palette(true);
  // At 20 points high, an 80 by 40 picture is 40 points wide, the first term of the width
  // difference checked below.
  UiTexture wide = gui.ui.textures().add("picture", 80, 40, std::vector<std::uint8_t>(80 * 40 * 4));
  float with_image = 0, without = 0, height = 0;
  gui.frame([&] {
    row_label(p, nullptr, "Label");
    without = ImGui::GetItemRectSize().x;
    row_label(p, &wide, "Label", "A hint");
    with_image = ImGui::GetItemRectSize().x;
    height = ImGui::GetItemRectSize().y;
  });
  EXPECT_FLOAT_EQ(with_image - without, 40.0f + 16.0f + 8.0f);
  // The row of 32, the hint 2 closer than the item spacing: 32 - 2 + the hint's line.
  EXPECT_GT(height, 32.0f);
  // With 30 points taken before the hint's line, the two bounds together keep that line between 2
  // and 18 points high.
  EXPECT_LT(height, 32.0f + 16.0f);
}

TEST(TabButton, AnIconMakesATab21Wider) {
  test::TestGui gui;
  const Palette p = palette(true);
  Response plain{}, with_icon{};
  gui.frame([&] {
    plain = tab_button(p, true, "General");
    // The "##2" suffix gives this tab an id of its own beside the first "General". The tab's width
    // counts the suffix as text, so the expected difference adds the extra width of "General##2"
    // to the icon's 21.
    with_icon = tab_button(p, false, "General##2", Icon::Sliders);
  });
  const ImVec2 label =
      gui.ui.font({17.0f, FontFamily::Semibold})->CalcTextSizeA(17.0f, FLT_MAX, 0, "General");
  EXPECT_FLOAT_EQ(plain.rect.GetWidth(), label.x);
  EXPECT_FLOAT_EQ(plain.rect.GetHeight(), label.y + 13.0f);
  EXPECT_FLOAT_EQ(with_icon.rect.GetWidth() - plain.rect.GetWidth(),
                  21.0f +
                      gui.ui.font({17.0f, FontFamily::Semibold})
                          ->CalcTextSizeA(17.0f, FLT_MAX, 0, "General##2")
                          .x -
                      label.x);
}

TEST(Hyperlink, AClickIsReportedAndTheHandCursorShown) {
  test::TestGui gui;
  const Palette p = palette(true);
  bool clicked = false;
  // The click is reported in a single frame, so the results are gathered over all the frames of
  // the gesture.
  gui.click([&](bool) { clicked |= hyperlink(p, "Read more").clicked; }, ImVec2(10, 10));
  EXPECT_TRUE(clicked);
  gui.frame([&] { hyperlink(p, "Read more"); }, {ImVec2(10, 10), false});
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

TEST(FilledSlider, DraggingSetsTheValueWithinItsRange) {
  test::TestGui gui;
  const Palette p = palette(true);
  float value = 5;
  Response r{};
  const auto draw = [&] { r = filled_slider(p, "s", value, 0, 10); };
  // A frame with the button up comes first, so the window exists and is under the pointer when the
  // press begins.
  gui.frame(draw, {ImVec2(6 + 190, 6 + 16), false});
  gui.frame(draw, {ImVec2(6 + 190, 6 + 16), true});
  EXPECT_GT(value, 9.0f);
  EXPECT_TRUE(r.changed);
  // The button stays down from the previous frame, so the drag goes on outside the slider and the
  // value stops at the end of its range: 10 here, 0 beyond the left edge.
  gui.frame(draw, {ImVec2(500, 6 + 16), true});
  EXPECT_EQ(value, 10.0f);
  gui.frame(draw, {ImVec2(-50, 6 + 16), true});
  EXPECT_EQ(value, 0.0f);
}

TEST(Tooltips, ADisabledItemStillShowsItsTooltip) {
  test::TestGui gui;
  const Palette p = palette(true);
  bool clicked = false;
  const auto draw = [&] {
    {
      // The scope closes before the tooltip call, which names no item and so has to follow the
      // button directly.
      DisabledScope disabled(true);
      clicked |= plain_button(p, "Unavailable").clicked;
    }
    hover_tooltip("Not available here");
  };
  gui.click([&](bool) { draw(); }, ImVec2(20, 20));
  gui.frame(draw, {ImVec2(20, 20), false});
  EXPECT_FALSE(clicked);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  bool tooltip = false;
  // The toolkit keeps windows in its list after they stop being shown; Active picks out those
  // submitted in the latest frame.
  for (ImGuiWindow* w : g.Windows) tooltip |= (w->Flags & ImGuiWindowFlags_Tooltip) && w->Active;
  EXPECT_TRUE(tooltip);
}

TEST(Spinner, AsksForFramesWhileShown) {
  test::TestGui gui;
  const Palette p = palette(true);
  // An empty optional never equals 0.0, so this requires a repaint request, and one with no delay.
  EXPECT_EQ(gui.frame([&] { spinner(p); }).repaint_after, 0.0);
}

}  // namespace
}  // namespace rk::ui
