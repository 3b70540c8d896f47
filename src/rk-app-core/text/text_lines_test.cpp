#include "rk-app-core/text/text_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rk::app {
namespace {

using rk::platform::OcrRect;

// A line whose box is given in fractions directly.
RecognizedLine line(std::string text, float left, float top, float height = 0.1f) {
  return {std::move(text), left, top, 0.2f, height};
}

TEST(RecognizedLine, BoxIsTheUnionOfTheWordsInFractions) {
  const OcrRect words[] = {{10, 20, 30, 10}, {50, 18, 40, 14}};
  const RecognizedLine l = recognized_line("a b", words, 200, 100);
  EXPECT_FLOAT_EQ(l.left, 0.05f);
  EXPECT_FLOAT_EQ(l.top, 0.18f);
  EXPECT_FLOAT_EQ(l.width, 0.4f);    // 10 .. 90
  EXPECT_FLOAT_EQ(l.height, 0.14f);  // 18 .. 32
}

TEST(RecognizedLine, NoWordsGiveZerosAndNanIsPassedOver) {
  const RecognizedLine empty = recognized_line("x", {}, 200, 100);
  EXPECT_EQ(empty.left, 0);
  EXPECT_EQ(empty.top, 0);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, 0);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const OcrRect words[] = {{nan, nan, nan, nan}, {10, 10, 10, 10}};
  const RecognizedLine l = recognized_line("x", words, 0, 0);  // sides of 0 count as 1
  EXPECT_FLOAT_EQ(l.left, 10);
  EXPECT_FLOAT_EQ(l.height, 10);
}

TEST(ReadingOrder, TrimsDropsBlankAndSortsByTopThenLeftStably) {
  std::vector<RecognizedLine> lines = {
      line("  right \n", 0.5f, 0.1f),
      line("\u3000", 0.0f, 0.0f),
      line("left", 0.0f, 0.1f),
      line("first of equal", 0.2f, 0.3f),
      line("second of equal", 0.2f, 0.3f),
      line("no words", 0, 0, 0),  // the zero box sorts before every line with words
      line("negative zero", 0.7f, -0.0f),
  };
  const auto ordered = reading_order(std::move(lines));
  std::vector<std::string> texts;
  for (const auto& l : ordered) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"negative zero", "no words", "left", "right",
                                             "first of equal", "second of equal"}));
}

TEST(GroupTextBlocks, GapAboveSixTenthsOfTheTallerLineSplits) {
  // Equal lines 10 px tall in a 100 px bitmap: a gap of 5 px joins, one of 7 px splits.
  const float h = 0.1f;
  EXPECT_EQ(group_text_blocks({line("one", 0, 0.0f, h), line("two", 0, 0.15f, h)}),
            (std::vector<std::string>{"one two"}));
  EXPECT_EQ(group_text_blocks({line("one", 0, 0.0f, h), line("two", 0, 0.17f, h)}),
            (std::vector<std::string>{"one", "two"}));
  // The taller line sets the limit: 6 px gap after a 10 px line, before a 12 px one.
  EXPECT_EQ(group_text_blocks({line("a", 0, 0.0f, 0.1f), line("b", 0, 0.16f, 0.12f)}),
            (std::vector<std::string>{"a b"}));
  EXPECT_TRUE(group_text_blocks({}).empty());
}

TEST(GroupTextBlocks, TwoColumnsAreReadRowByRow) {
  std::vector<RecognizedLine> lines = {line("L2", 0.0f, 0.5f), line("R1", 0.5f, 0.0f),
                                       line("L1", 0.0f, 0.0f), line("R2", 0.5f, 0.5f)};
  EXPECT_EQ(group_text_blocks(reading_order(std::move(lines))),
            (std::vector<std::string>{"L1 R1", "L2 R2"}));
}

TEST(TidyTextLines, TrimsAndDropsEmptyAndDirectRepeats) {
  EXPECT_EQ(tidy_text_lines({" a ", "a", "", " \t", "b", "a", "a\u00A0"}),
            (std::vector<std::string>{"a", "b", "a"}));
}

}  // namespace
}  // namespace rk::app
