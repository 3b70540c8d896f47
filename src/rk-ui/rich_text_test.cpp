// The rich text's layout: words wrap at the width and a word wider than a row breaks between
// characters, runs of several fonts share a row, and a point maps to the character boundary
// nearest it, inside a bold run as in a regular one.
#include "rk-ui/rich_text.h"

#include <gtest/gtest.h>

#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

constexpr FontId kRegular{13.5f, FontFamily::Proportional};
constexpr FontId kBold{13.5f, FontFamily::Semibold};

RichText plain_text(std::string text, float width) {
  return {{{std::move(text), kRegular, Colour::hex(0xFFFFFF)}}, width};
}

// Runs `body` in a pass once the fonts are baked (on the first pass).
void in_pass(test::TestGui& gui, const std::function<void()>& body) {
  gui.frame([] {});
  gui.frame(body);
}

TEST(RichTextLayout, WrapsWordsAtItsWidthAndBreaksALongWord) {
  test::TestGui gui;
  in_pass(gui, [] {
    const RichLayout one = lay_out_rich_text(plain_text("short words", 400));
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_GT(one.size.x, 20);
    const RichLayout wrapped =
        lay_out_rich_text(plain_text("short words here and there and more words", 80));
    EXPECT_LE(wrapped.size.x, 80);
    EXPECT_GE(wrapped.rows.size(), 3u);
    EXPECT_EQ(wrapped.size.y, float(wrapped.rows.size()) * one.size.y);
    for (const RichRow& row : wrapped.rows) {
      ASSERT_FALSE(row.runs.empty());
      EXPECT_FALSE(row.runs.front().space) << "no row starts with a blank";
      EXPECT_FALSE(row.runs.back().space) << "nor ends with one";
    }
    const RichLayout broken = lay_out_rich_text(plain_text(std::string(60, 'w'), 100));
    EXPECT_LE(broken.size.x, 100);
    EXPECT_GE(broken.rows.size(), 2u);
    EXPECT_EQ(broken.rows[1].runs.front().begin, broken.rows[0].runs.back().end)
        << "the word goes on where the row broke it";
  });
}

TEST(RichTextLayout, SectionsOfSeveralFontsShareARowAndJoinAsPlainText) {
  test::TestGui gui;
  in_pass(gui, [] {
    const Colour white = Colour::hex(0xFFFFFF);
    const RichText text{
        {{"a ", kRegular, white}, {"bold", kBold, white}, {" word", kRegular, white}}, 400};
    const RichLayout layout = lay_out_rich_text(text);
    EXPECT_EQ(layout.plain, "a bold word");
    ASSERT_EQ(layout.rows.size(), 1u);
    const std::vector<RichRun>& runs = layout.rows[0].runs;
    ASSERT_EQ(runs.size(), 5u);  // a, blank, bold, blank, word
    EXPECT_EQ(runs[2].section, &text.sections[1]);
    EXPECT_EQ(layout.plain.substr(runs[2].begin, runs[2].end - runs[2].begin), "bold");
    EXPECT_EQ(runs[2].x, runs[0].size.x + runs[1].size.x) << "each run starts where the last ended";
    const float regular = lay_out_rich_text(plain_text("bold", 400)).size.x;
    EXPECT_GT(runs[2].size.x, regular) << "the bold run is measured in the bold face";
  });
}

TEST(RichTextLayout, APointMapsToTheNearestCharacterBoundary) {
  test::TestGui gui;
  in_pass(gui, [] {
    const Colour white = Colour::hex(0xFFFFFF);
    const RichText text{{{"ab ", kRegular, white}, {"cd", kBold, white}}, 400};
    const RichLayout layout = lay_out_rich_text(text);
    const RichRun& bold = layout.rows[0].runs[2];
    const float c_right = bold.x + run_x_at(layout, bold, 4);  // after "c"
    const float mid_y = layout.size.y / 2;
    struct Case {
      ImVec2 point;
      std::size_t offset;
    };
    const Case cases[] = {
        {{-5, mid_y}, 0},                  // left of the row: its start
        {{1, mid_y}, 0},                   // on the left half of "a"
        {{bold.x + 1, mid_y}, 3},          // the left half of "c"
        {{c_right - 1, mid_y}, 4},         // its right half
        {{c_right + 1, mid_y}, 4},         // the left half of "d"
        {{layout.size.x + 30, mid_y}, 5},  // right of the row: its end
        {{10, -3}, 0},                     // above the text
        {{10, layout.size.y + 3}, 5},      // below it
    };
    for (const Case& c : cases) {
      EXPECT_EQ(layout_offset_at(layout, c.point), c.offset) << c.point.x << ", " << c.point.y;
    }
    EXPECT_EQ(run_x_at(layout, bold, 3), 0);
    EXPECT_EQ(run_x_at(layout, bold, 9), bold.size.x) << "clamped to the run";
  });
}

}  // namespace
}  // namespace rk::ui
