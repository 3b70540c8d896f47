// The panels' building blocks: shortcut chips, one-line text with its cuts, fading, the header's
// click rule, count badges, the resize strip, the self-sizing scroll body and opacity.
#include <gtest/gtest.h>

#include "rk-ui/auto_height_scroll.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_resize.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/sdf_rect.h"
#include "rk-ui/shortcut_chips.h"
#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

using Parts = std::vector<ShortcutPart>;
ShortcutPart chip(const char* text) { return {.separator = false, .text = text}; }
const ShortcutPart kSeparator{.separator = true, .text = {}};

TEST(ShortcutChips, LabelsSplitIntoChipsAndSeparators) {
  struct Case {
    const char* label;
    Parts parts;
  };
  // A plus sign does not split a chip, while spaces do, and a slash between spaces becomes a
  // separator part. The no-break space case is written as two literals because the D of "Down" is
  // a hex digit and would otherwise be read as part of the escape before it.
  const Case cases[] = {
      {"Ctrl+Shift+C", {chip("Ctrl+Shift+C")}},
      {"Page Up", {chip("Page"), chip("Up")}},
      {"Ctrl+O / Ctrl+Shift+O", {chip("Ctrl+O"), kSeparator, chip("Ctrl+Shift+O")}},
      {"\xE2\x8C\x98 K", {chip("\xE2\x8C\x98 K")}},  // ⌘ keeps the piece whole
      {"  Left / Right  ", {chip("Left"), kSeparator, chip("Right")}},
      {" / ", {kSeparator}},
      {"", {}},
      {"Page\xC2\xA0"
       "Down",
       {chip("Page"), chip("Down")}},  // no-break space splits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_shortcut_label(c.label), c.parts) << c.label;
  }
}

TEST(ShortcutChips, WidthsAddUpAndBlankLabelsDrawNothing) {
  test::TestGui gui;
  float ctrl = 0, page_up = 0, blank = 0, lone = 0;
  int blank_vertices = -1;
  gui.bare_frame([&] {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    ctrl = draw_shortcut_chips(list, true, "Ctrl+Shift+C", 300, 50, 1.0f);
    page_up = draw_shortcut_chips(list, true, "Page Up", 300, 80, 1.0f);
    // Counting vertices around the call shows that a blank label adds nothing to the list, which a
    // returned width of 0 alone would not prove.
    const int before = list->VtxBuffer.Size;
    blank = draw_shortcut_chips(list, true, "  \t", 300, 110, 1.0f);
    blank_vertices = list->VtxBuffer.Size - before;
    lone = draw_shortcut_chips(list, true, " / ", 300, 140, 1.0f);
  });
  const auto width = [&](const char* text) {
    return panel_label(text, {12.0f, FontFamily::Proportional}, kWhite).size.x;
  };
  // A chip is its text plus 14 points, and two chips stand 5 apart, so "Page Up" comes to both
  // texts + 14 + 5 + 14.
  EXPECT_FLOAT_EQ(ctrl, width("Ctrl+Shift+C") + 14);
  EXPECT_FLOAT_EQ(page_up, width("Page") + 14 + 5 + width("Up") + 14);
  // Measuring and drawing must agree, since a row's width is worked out from the measured value
  // before its chips are drawn.
  EXPECT_FLOAT_EQ(shortcut_chips_width("Page Up"), page_up);
  EXPECT_EQ(blank, 0.0f);
  EXPECT_EQ(blank_vertices, 0);
  // A separator gets 2 points beside its text, not a chip's 14.
  EXPECT_FLOAT_EQ(lone, width("/") + 2);
  EXPECT_FLOAT_EQ(action_row_width("Open", "Page Up"),
                  panel_label("Open", {14.0f, FontFamily::Proportional}, kWhite).size.x + 36 + 14 +
                      page_up + 8);
  // Without a shortcut the chips count as 0 but the space around them stays: 36 + 14 + 0 + 8 = 58.
  EXPECT_FLOAT_EQ(action_row_width("Open", ""),
                  panel_label("Open", {14.0f, FontFamily::Proportional}, kWhite).size.x + 58);
}

// The rounded rectangles of the frame's draw lists, in painting order.
std::vector<const SdfRectCallback*> sdf_rects(const FrameOutput& out) {
  // These pointers are borrowed from the frame's own shapes, so they are to be read before another
  // frame is drawn.
  std::vector<const SdfRectCallback*> rects;
  for (int n = 0; n < out.draw_data->CmdListsCount; ++n) {
    for (const ImDrawCmd& cmd : out.draw_data->CmdLists[n]->CmdBuffer) {
      // Ordinary draw commands are skipped first, because the user data is a PaintShape just when
      // the marker is the callback.
      if (cmd.UserCallback != paint_shape_marker) continue;
      const auto* shape = static_cast<const PaintShape*>(cmd.UserCallbackData);
      // A callback of another kind keeps its place as a null entry, so it would still show up in
      // the size checks of the tests.
      rects.push_back(dynamic_cast<const SdfRectCallback*>(shape->callback.get()));
    }
  }
  return rects;
}

TEST(ShortcutChips, OpacityFadesFillsAndBordersButNotTexts) {
  test::TestGui gui;
  const Palette p = palette(true);
  std::vector<ImU32> text_colours;
  const FrameOutput out = gui.bare_frame([&] {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const int before = list->VtxBuffer.Size;
    draw_action_row(list, ImRect(0, 0, 300, 32), p, Icon::Folder, "Open", "Ctrl+O", p.control,
                    0.0f);
    // Starting at the old size limits the colours to vertices the row itself added. They are
    // copied out while the frame is still being built.
    for (int i = before; i < list->VtxBuffer.Size; ++i)
      text_colours.push_back(list->VtxBuffer[i].col);
  });
  const auto rects = sdf_rects(out);
  ASSERT_EQ(rects.size(), 2u);  // the row and its one chip
  for (const SdfRectCallback* r : rects) {
    // Fill and border live in the paint callback and the texts in the vertices, so the two halves
    // of this test look in different places.
    EXPECT_EQ(r->fill()[3], 0.0f);
    EXPECT_EQ(r->border()[3], 0.0f);
  }
  // The icon and the texts keep their colours.
  EXPECT_NE(std::count(text_colours.begin(), text_colours.end(), p.text.packed()), 0);
  EXPECT_NE(std::count(text_colours.begin(), text_colours.end(), Colour::hex(0xE4E4E4).packed()),
            0);
}

TEST(PanelText, ALabelTooWideEndsInAnEllipsis) {
  test::TestGui gui;
  gui.bare_frame([&] {
    const FontId font{14.0f, FontFamily::Proportional};
    const LaidOutText whole = panel_label("Holiday pictures", font, kWhite);
    EXPECT_EQ(whole.text, "Holiday pictures");
    // One point less than the natural width is the mildest limit that still forces a cut.
    const LaidOutText cut = panel_label("Holiday pictures", font, kWhite, whole.size.x - 1);
    EXPECT_LE(cut.size.x, whole.size.x - 1);
    EXPECT_TRUE(cut.text.ends_with(kEllipsis));
    // The ellipsis takes three bytes in UTF-8, so removing three leaves the part kept, which must
    // be an unchanged start of the original.
    EXPECT_TRUE(
        std::string("Holiday pictures").starts_with(cut.text.substr(0, cut.text.size() - 3)));
    // One line only: what follows a newline is cut.
    EXPECT_EQ(panel_label("first\nsecond", font, kWhite).text, "first\xE2\x80\xA6");
    // Multi-byte characters are never split.
    const LaidOutText accented = panel_label("\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris", font, kWhite, 30);
    EXPECT_TRUE(accented.text.ends_with(kEllipsis));
    // The last four bytes are the ellipsis and the byte before it. A 0xC3 there would be the first
    // half of a two-byte character whose second half was cut away.
    EXPECT_EQ(accented.text.find('\xC3', accented.text.size() - 4), std::string::npos);
  });
}

TEST(PanelText, MiddleCutsComeInTheirOrder) {
  // Each cut keeps one character fewer than the one before, taken in turn from the tail and the
  // head around the middle: 5, 4, 3, then 2 characters of "abcdef".
  EXPECT_EQ(middle_cuts("abcdef"), (std::vector<std::string>{"abc\xE2\x80\xA6"
                                                             "ef",
                                                             "ab\xE2\x80\xA6"
                                                             "ef",
                                                             "ab\xE2\x80\xA6"
                                                             "f",
                                                             "a\xE2\x80\xA6"
                                                             "f"}));
  // Two characters give no cut, since dropping either would leave one side of the ellipsis empty.
  EXPECT_TRUE(middle_cuts("ab").empty());
  // The text is six bytes long but is counted in characters; counted in bytes it would give four
  // cuts, as "abcdef" does.
  EXPECT_EQ(middle_cuts("\xC3\xA9\xC3\xA8\xC3\xAA").size(), 1u);  // three characters: k = 2
  EXPECT_EQ(middle_cuts("\xC3\xA9\xC3\xA8\xC3\xAA")[0], "\xC3\xA9\xE2\x80\xA6\xC3\xAA");
}

TEST(PanelText, ElideMiddleReturnsTheFirstCutThatFits) {
  test::TestGui gui;
  gui.bare_frame([&] {
    const FontId font{14.0f, FontFamily::Proportional};
    // Wide and narrow letters alternate so that the cuts differ in width by uneven steps, and the
    // order of trying them matters.
    const std::string text = "WiWiWi";
    const float whole = panel_label(text, font, kWhite).size.x;
    EXPECT_EQ(elide_middle(text, font, kWhite, whole).text, text);
    const auto cuts = middle_cuts(text);
    int checked = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      // Each cut's own width serves as the limit, so the search below ends at index `i` at the
      // latest and cannot run off the list.
      const float max = panel_label(cuts[i], font, kWhite).size.x;
      // A cut can be as wide as the text, for example when the ellipsis replaces one narrow "i".
      // At such a limit the uncut text is returned instead.
      if (max >= whole) continue;  // the text itself would fit
      ++checked;
      // The first cut in order whose width fits is the one returned.
      std::size_t first = 0;
      while (panel_label(cuts[first], font, kWhite).size.x > max) ++first;
      EXPECT_EQ(elide_middle(text, font, kWhite, max).text, cuts[first]) << i;
    }
    // Guards against the skip above passing over so many cuts that the loop proves nothing.
    EXPECT_GE(checked, 2);
    // When no cut fits, the bare ellipsis is returned, even at a limit of 1 point. "Wi" has no
    // cuts to try, so it gets there directly.
    EXPECT_EQ(elide_middle(text, font, kWhite, 1).text, kEllipsis);
    EXPECT_EQ(elide_middle("Wi", font, kWhite, 5).text, kEllipsis);
  });
}

TEST(PanelPaint, FadingPremultipliesThroughTheTable) {
  const Colour text = Colour::hex(0xE8E8E8);
  EXPECT_EQ(fade_colour(text, 1.0f), text);
  EXPECT_EQ(fade_colour(text, 0.0f), kTransparent);
  // Opacity is held to the range 0 to 1: -3 acts as 0 and 7 as 1.
  EXPECT_EQ(fade_colour(text, -3.0f), kTransparent);
  EXPECT_EQ(fade_colour(text, 7.0f), text);
  const Colour half = fade_colour(text, 0.5f);
  // 255 * 0.5 = 127.5 rounds to 128, which then selects the table row for the channels.
  EXPECT_EQ(half.a, 128);
  EXPECT_EQ(half.r, srgb_premul_lut()[128 * 256 + 0xE8]);
  // The table is read with the colour's stored bytes, translucent or not.
  const Colour wash{66, 66, 66, 14};
  // Alpha 14 halves to 7, so row 7 is read at column 66, although 66 is already a premultiplied
  // byte.
  EXPECT_EQ(fade_colour(wash, 0.5f),
            (Colour{srgb_premul_lut()[7 * 256 + 66], srgb_premul_lut()[7 * 256 + 66],
                    srgb_premul_lut()[7 * 256 + 66], 7}));
  EXPECT_FLOAT_EQ(text_top(100, 20), 91.5f);
}

TEST(PanelPaint, CountBadgesShowPlainDigits) {
  test::TestGui gui;
  std::pair<float, float> zero, big;
  gui.bare_frame([&] {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    zero = draw_count_badge(list, true, 0, 200, 50);
    big = draw_count_badge(list, false, 1234567, 200, 80);
  });
  const auto width = [&](const char* digits) {
    return panel_label(digits, {10.5f, FontFamily::Proportional}, kWhite).size.x + 12;
  };
  // A count of 0 still gets a badge, and 1234567 is written out in full, with no grouping marks
  // and no upper cap.
  EXPECT_FLOAT_EQ(zero.first, width("0"));
  EXPECT_FLOAT_EQ(big.first, width("1234567"));
  EXPECT_FLOAT_EQ(zero.second, 42.0f);
}

TEST(PanelPaint, PanelRectanglesFadeWithTheOpacityTheyArePaintedAt) {
  test::TestGui gui;
  const FrameOutput out = gui.frame([&] {
    // The rectangle's colours are held in its callback, so the fade has to be checked there and
    // not in the vertex buffer.
    OpacityScope fade(0.5f);
    paint_panel_rect(ImGui::GetWindowDrawList(), ImRect(10, 10, 60, 40), 8, kWhite, 1,
                     Colour{0, 0, 0, 200});
  });
  const auto rects = sdf_rects(out);
  ASSERT_EQ(rects.size(), 1u);
  // Every channel halved: white becomes (128, 128, 128, 128), decoded for the shader.
  EXPECT_FLOAT_EQ(rects[0]->fill()[3], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(rects[0]->fill()[0], srgb_byte_to_linear(128));
  // The border's alpha is 200 * 0.5 = 100; its black channels stay 0 and would show nothing.
  EXPECT_FLOAT_EQ(rects[0]->border()[3], 100.0f / 255.0f);
}

TEST(PanelPaint, AnOpacityScopeFadesWhatIsDrawnInIt) {
  test::TestGui gui;
  ImU32 inside = 0, outside = 0;
  gui.frame([&] {
    ImDrawList* list = ImGui::GetWindowDrawList();
    {
      OpacityScope fade(0.5f);
      list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), kWhite.packed());
      EXPECT_FLOAT_EQ(UiContext::current().opacity(), 0.5f);
    }
    // Read after the scope has closed, so the check holds whether the fade is applied while
    // drawing or when the scope ends.
    inside = list->VtxBuffer.back().col;
    list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), kWhite.packed());
    outside = list->VtxBuffer.back().col;
    EXPECT_FLOAT_EQ(UiContext::current().opacity(), 1.0f);
  });
  // The scope scales stored bytes, 255 * 0.5 rounded to 128 in all four channels. Fading through
  // the table would give a brighter byte, because that works in linear light.
  EXPECT_EQ(Colour::from_packed(inside), (Colour{128, 128, 128, 128}));
  EXPECT_EQ(Colour::from_packed(outside), kWhite);
}

TEST(PanelHeader, AReleaseOverAButtonCountsAsItsClick) {
  test::TestGui gui;
  const Palette p = palette(true);
  HeaderRow row;
  const auto draw = [&] { row = panel_header(p, "Copy"); };
  // The first frame is there to lay out the header, since the button's position is taken from the
  // rectangle it returns.
  gui.frame(draw);
  const ImVec2 close(row.rect.Max.x - 24, row.centre_y);
  // The press began elsewhere (the toolkit sees no click on the button), the release lands on it.
  gui.frame(draw, {ImVec2(close.x - 60, close.y), true});
  // The pointer slides onto the button with the mouse still down, and the next frame lets go
  // there.
  gui.frame(draw, {close, true});
  gui.frame(draw, {close, false});
  EXPECT_FALSE(row.close_clicked) << "a drag that ends on the button is no click";
  // A new press and release, both over the button, make a proper click. `row` is overwritten each
  // frame, so the checks see the frame of the release.
  gui.frame(draw, {close, true});
  gui.frame(draw, {close, false});
  EXPECT_TRUE(row.close_clicked);
  EXPECT_FALSE(row.copy_clicked);
  EXPECT_FLOAT_EQ(row.title_limit_x, row.rect.Max.x - 82);
  EXPECT_FLOAT_EQ(row.rect.GetHeight(), 34.0f);
  HeaderRow plain;
  gui.frame([&] { plain = panel_header(p); });
  // Leaving out the copy button gives the title 82 - 58 = 24 points more.
  EXPECT_FLOAT_EQ(plain.title_limit_x, plain.rect.Max.x - 58);
}

TEST(PanelResize, DraggingMovesTheEdgeWithinItsLimits) {
  struct Case {
    bool left_edge;
    float drag, want;
  };
  // Start at 300 within [200, 400]; the strip is 7 wide at the panel's edge.
  const Case cases[] = {
      {false, 30, 330}, {false, 500, 400}, {true, -30, 330}, {true, 30, 270}, {true, 400, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drag);
    test::TestGui gui;
    // The longest drag takes the pointer to 397 + 500 = 897, so the display must be wider than
    // that.
    gui.width = 1200;
    const Palette p = palette(true);
    const ImRect panel(100, 0, 400, 200);
    ResizeResult r;
    // The width passed in stays 300 in every frame and the result is not fed back, so the expected
    // values are 300 plus or minus the whole drag.
    const auto draw = [&] { r = panel_resize_edge(p, panel, 300, c.left_edge, 200, 400); };
    // Three points inside the edge lies within the 7-point strip.
    const float x = c.left_edge ? panel.Min.x + 3 : panel.Max.x - 3;
    gui.frame(draw, {ImVec2(x, 100), false});
    gui.frame(draw, {ImVec2(x, 100), true});
    gui.frame(draw, {ImVec2(x + c.drag, 100), true});
    EXPECT_TRUE(r.changed);
    // On the left edge the sign flips: moving by -30 widens 300 to 330. A drag of 500 on the right
    // edge asks for 800 and is held at 400.
    EXPECT_FLOAT_EQ(r.width, c.want);
    gui.frame(draw, {ImVec2(x + c.drag, 100), false});
    // The release frame must not report a change, as the pointer has not moved since the frame
    // before.
    EXPECT_FALSE(r.changed);
  }
}

TEST(AutoHeightScroll, TheBodyFitsItsContentWithinTheMaximum) {
  // With no remembered height the body takes all the room there is: 500 - 34 = 466. A remembered
  // one is held between 60 and that maximum, as the calls below show.
  EXPECT_EQ(auto_scroll_height(500, 34, nullptr), 466.0f);
  const float small = 100, tiny = 10, huge = 2000;
  EXPECT_EQ(auto_scroll_height(500, 34, &small), 100.0f);
  EXPECT_EQ(auto_scroll_height(500, 34, &tiny), 60.0f);
  EXPECT_EQ(auto_scroll_height(500, 35, &huge), 465.0f);

  test::TestGui gui;
  gui.height = 800;
  int rows = 3;
  float body_height = 0;
  const auto draw = [&] {
    auto_height_scroll("help", 500, 34, [&] {
      for (int i = 0; i < rows; ++i) ImGui::Dummy(ImVec2(100, 20));
    });
    // Once the scroll body has ended it is ImGui's last item, so the item size is the body's
    // height.
    body_height = ImGui::GetItemRectSize().y;
  };
  const FrameOutput first = gui.frame(draw);
  EXPECT_EQ(first.repaint_after, 0.0);  // nothing was remembered: once more at once
  EXPECT_EQ(body_height, 466.0f);
  gui.frame(draw);
  // The first frame measures the content and the second uses that height. By the third nothing
  // changes, so no further repaint may be asked for, or an idle window would keep redrawing.
  const FrameOutput settled = gui.frame(draw);
  EXPECT_FALSE(settled.repaint_after);
  // Three rows of 20 with two gaps of 8 make 76, which is above the minimum of 60 and so is used
  // as it is.
  EXPECT_EQ(body_height, 3 * 20 + 2 * 8.0f);
  rows = 100;
  // The first frame with more rows measures them and the second applies the result: 100 * 20 + 99
  // * 8 = 2792, held at 466.
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_EQ(body_height, 466.0f);
}

}  // namespace
}  // namespace rk::ui
