// The folder tree picture on the pinned font: the row window around the current folder, the
// "more" lines and hit rectangles, the count column, highlights and icons.

#include "rk-hud/folder_tree_picture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rk-hud/hud_test_support.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {
namespace {

using testing::expect_golden;
using testing::pinned_fonts;
using testing::pixel;
using testing::Px;

using testing::kPanel;
// Size 15, pad 7: rows 18 high.
constexpr std::int32_t kRow = 18;

// The other fields keep their defaults: no count, not current, a closed folder icon.
TreeRow row(std::string label, std::uint32_t depth = 1) {
  TreeRow r;
  r.label = std::move(label);
  r.depth = depth;
  return r;
}

// Labels "Folder 0" to "Folder 9" match the row indices; current must be below 10.
std::vector<TreeRow> ten_rows(std::size_t current) {
  std::vector<TreeRow> rows;
  for (int i = 0; i < 10; ++i) rows.push_back(row("Folder " + std::to_string(i)));
  rows[current].current = true;
  return rows;
}

FolderTreeStyle style(std::int32_t max_height, std::int32_t scroll = 0) {
  FolderTreeStyle s;
  s.size = 15;
  s.pad = 7;
  s.colour = kPanel;
  s.max_height = max_height;
  s.scroll = scroll;
  return s;
}

// Hit rectangles come top to bottom, so the keys give the order of the lines that react to the
// mouse.
std::vector<TreeRowKey> keys_of(const FolderTreePicture& p) {
  std::vector<TreeRowKey> keys;
  for (const auto& r : p.hit_rects) keys.push_back(r.key);
  return keys;
}

// The current row is the last one, so centring alone would run past the end: 9 - 3 = 6 is cut to
// 10 - 6 = 4, and rows 4 to 9 are shown.
TEST(FolderTree, WindowCentresOnTheCurrentRowWithMoreLines) {
  const HudFonts fonts = pinned_fonts();
  const auto rows = ten_rows(9);
  // Capacity 8: six rows and two lines for "more".
  const auto tree = draw_folder_tree(fonts, rows, style(2 * 7 + 8 * kRow));
  ASSERT_TRUE(tree);
  // No MoreBelow key: nothing is left out below, and such a line is made just for a non-zero
  // count.
  const std::vector<TreeRowKey> expected = {{TreeRowKind::MoreAbove, 0}, {TreeRowKind::Row, 4},
                                            {TreeRowKind::Row, 5},       {TreeRowKind::Row, 6},
                                            {TreeRowKind::Row, 7},       {TreeRowKind::Row, 8},
                                            {TreeRowKind::Row, 9}};
  EXPECT_EQ(keys_of(*tree), expected);
  // Seven lines, not the eight that would fit: the place held for the second "more" line is not
  // filled.
  EXPECT_EQ(tree->bitmap.height, std::uint32_t(7 * kRow + 14));
  for (std::size_t k = 0; k < tree->hit_rects.size(); ++k) {
    const TreeHitRect& r = tree->hit_rects[k];
    EXPECT_EQ(r.x, 0);
    // Pad 7 above the first line, then one row height per line with no gaps between the
    // rectangles.
    EXPECT_EQ(r.y, 7 + std::int32_t(k) * kRow);
    EXPECT_EQ(r.width, std::int32_t(tree->bitmap.width));
    EXPECT_EQ(r.height, kRow);
  }
  expect_golden(tree->bitmap, "folder_tree_window");

  // One page up: rows 0 to 5 and four more below.
  const auto up = draw_folder_tree(fonts, rows, style(2 * 7 + 8 * kRow, -1));
  ASSERT_TRUE(up);
  // Page -1 asks for start 4 - 6 = -2, which is clamped to 0.
  const auto keys = keys_of(*up);
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_EQ(keys.front(), (TreeRowKey{TreeRowKind::Row, 0}));
  EXPECT_EQ(keys[5], (TreeRowKey{TreeRowKind::Row, 5}));
  EXPECT_EQ(keys.back(), (TreeRowKey{TreeRowKind::MoreBelow, 0}));
  // Scrolling past either end stops there.
  EXPECT_EQ(keys_of(*draw_folder_tree(fonts, rows, style(2 * 7 + 8 * kRow, -5))), keys);
}

// Height 0 gives a capacity of 3 and so a window of one row, the current one, with five rows left
// out above and four below.
TEST(FolderTree, AnyHeightShowsAtLeastThreeLines) {
  const HudFonts fonts = pinned_fonts();
  const auto rows = ten_rows(5);
  const auto tree = draw_folder_tree(fonts, rows, style(0));
  ASSERT_TRUE(tree);
  const std::vector<TreeRowKey> expected = {
      {TreeRowKind::MoreAbove, 0}, {TreeRowKind::Row, 5}, {TreeRowKind::MoreBelow, 0}};
  EXPECT_EQ(keys_of(*tree), expected);
  // Both cases that yield no picture: no rows, and fonts for which line_box has no result.
  EXPECT_FALSE(draw_folder_tree(fonts, {}, style(500)));
  EXPECT_FALSE(draw_folder_tree(testing::fonts_without_line_metrics(), rows, style(500)));
}

// Compares whole picture widths with and without counts; the names stay the same, so the
// difference is the room taken by the count column.
TEST(FolderTree, CountColumnIsAtLeastAsWideAsFourDigits) {
  const HudFonts fonts = pinned_fonts();
  const float cs = 10.8f;  // 0.72 x 15
  // Rounds up as the picture does; rounding to nearest could miss by a pixel.
  const auto count_w = [&](std::string_view t) {
    return std::uint32_t(std::ceil(layout_text(fonts, t, cs, TextWeight::Regular).width));
  };
  // Height 500 has room for 27 lines, so all rows are shown and no "more" line affects the width.
  auto rows = std::vector{row("Holiday", 0), row("Beach"), row("Hills")};
  const auto bare = draw_folder_tree(fonts, rows, style(500));
  // 7 and 12 are both narrower than "9,999", so the minimum width decides here.
  rows[1].count = 7;
  rows[2].count = 12;
  const auto small = draw_folder_tree(fonts, rows, style(500));
  ASSERT_TRUE(bare && small);
  // Capsules: chip gap 5, chip pad 5 on both sides.
  EXPECT_EQ(small->bitmap.width, bare->bitmap.width + 5 + 10 + count_w("9,999"));
  // Now the largest count is wider than the minimum and sets the width itself.
  rows[2].count = 123456;
  const auto large = draw_folder_tree(fonts, rows, style(500));
  EXPECT_EQ(large->bitmap.width, bare->bitmap.width + 5 + 10 + count_w("123,456"));
  expect_golden(large->bitmap, "folder_tree_capsules");

  FolderTreeStyle trailing = style(500);
  trailing.trailing_counts = true;
  const auto right = draw_folder_tree(fonts, rows, trailing);
  // The trailing column adds a gap of 5 on both sides and no capsule padding, hence 10 instead of
  // 15.
  EXPECT_EQ(right->bitmap.width, bare->bitmap.width + count_w("123,456") + 10);
  expect_golden(right->bitmap, "folder_tree_trailing");

  // Without counts both layouts are the same picture.
  rows[1].count.reset();
  rows[2].count.reset();
  EXPECT_EQ(draw_folder_tree(fonts, rows, trailing)->bitmap, bare->bitmap);
}

TEST(FolderTree, CurrentAndHoveredHighlightsStack) {
  const HudFonts fonts = pinned_fonts();
  auto rows = std::vector{row("Top", 0), row("Here")};
  rows[1].current = true;
  // A point of the second line inside the highlight (which starts round(5.25) = 5 in) and
  // left of everything drawn on the line.
  const std::uint32_t x = 7, y = 7 + kRow + kRow / 2;
  // Reads one pixel at mid-height of the second line, which spans y 25 to 42, so the highlight's
  // rounded corners of radius 4 do not reach it.
  const auto shade = [&](std::optional<TreeRowKey> hovered) {
    FolderTreeStyle s = style(500);
    s.hovered = hovered;
    return pixel(draw_folder_tree(fonts, rows, s)->bitmap, x, y);
  };
  HudBitmap expected = HudBitmap::transparent(1, 1);
  // The starting pixel has to equal the panel background, because the expected shade is computed
  // by blending onto it.
  expected.pixels = {0, 0, 0, 153};
  blend_pixel(expected, 0, 0, fonts.palette.text, 0.14f);
  EXPECT_EQ(shade(std::nullopt), pixel(expected, 0, 0));
  // Hovering the first row must leave the second row's shade alone.
  EXPECT_EQ(shade(TreeRowKey{TreeRowKind::Row, 0}), pixel(expected, 0, 0));
  blend_pixel(expected, 0, 0, fonts.palette.text, 0.1f);
  HudBitmap stacked = HudBitmap::transparent(1, 1);
  stacked.pixels = {0, 0, 0, 153};
  // Hover first, then current, the order in which the picture paints them; blending in the other
  // order can give another value.
  blend_pixel(stacked, 0, 0, fonts.palette.text, 0.1f);
  blend_pixel(stacked, 0, 0, fonts.palette.text, 0.14f);
  EXPECT_EQ(shade(TreeRowKey{TreeRowKind::Row, 1}), pixel(stacked, 0, 0));
  // The "more" lines' keys match whatever their index word says.
  EXPECT_EQ((TreeRowKey{TreeRowKind::MoreAbove, 3}), (TreeRowKey{TreeRowKind::MoreAbove, 9}));
  // For folder rows the index does count.
  EXPECT_NE((TreeRowKey{TreeRowKind::Row, 3}), (TreeRowKey{TreeRowKind::Row, 9}));
}

// The row after the ellipsis keeps index 2, which shows that keys follow the row list and not the
// list of hit rectangles.
TEST(FolderTree, EllipsisRowHasNoKeyAndParentIconWins) {
  const HudFonts fonts = pinned_fonts();
  TreeRow ellipsis = row("\xE2\x80\xA6", 1);
  ellipsis.ellipsis = true;
  ellipsis.count = 5;  // ignored: the ellipsis row has no icon and no count
  auto rows = std::vector{row("Top", 0), ellipsis, row("Deep", 1)};
  const auto tree = draw_folder_tree(fonts, rows, style(500));
  ASSERT_TRUE(tree);
  const std::vector<TreeRowKey> expected = {{TreeRowKind::Row, 0}, {TreeRowKind::Row, 2}};
  EXPECT_EQ(keys_of(*tree), expected);

  TreeRow parent = row("Pictures", 0);
  parent.parent = true;
  TreeRow parent_expanded = parent;
  parent_expanded.expanded = true;
  TreeRow expanded = row("Pictures", 0);
  expanded.expanded = true;
  // A one-row picture: label and depth are equal in all three cases, so a difference can come from
  // the icon alone.
  const auto draw = [&](const TreeRow& r) {
    return draw_folder_tree(fonts, std::vector{r}, style(500))->bitmap;
  };
  EXPECT_EQ(draw(parent_expanded), draw(parent));
  EXPECT_NE(draw(expanded), draw(parent));
}

// One tree with the mixed cases: a parent row, an expanded row, a current row with a count, an
// over-long name and a hovered row without a count.
TEST(FolderTree, TypicalTreeGoldens) {
  HudFonts fonts = pinned_fonts();
  TreeRow up = row("Pictures", 0);
  up.parent = true;
  TreeRow holiday = row("Holiday 2023", 0);
  holiday.expanded = true;
  holiday.count = 1204;
  TreeRow beach = row("Beach", 1);
  beach.expanded = true;
  beach.current = true;
  beach.count = 86;
  // Long enough to go past the name limit of 240 pixels, so the picture also covers a shortened
  // name.
  TreeRow raw = row("RAW originals from the second camera that nobody sorted", 2);
  raw.count = 412;
  TreeRow hills = row("Hills", 1);
  const auto rows = std::vector{up, holiday, beach, raw, hills};
  FolderTreeStyle s = style(500);
  s.hovered = TreeRowKey{TreeRowKind::Row, 4};
  const auto dark = draw_folder_tree(fonts, rows, s);
  ASSERT_TRUE(dark);
  expect_golden(dark->bitmap, "folder_tree_dark");
  // Text and icon colours come from the fonts' palette but the background comes from the style, so
  // both must be switched.
  fonts.palette = HudPalette::light();
  s.colour = fonts.palette.panel;
  const auto light = draw_folder_tree(fonts, rows, s);
  ASSERT_TRUE(light);
  expect_golden(light->bitmap, "folder_tree_light");
}

}  // namespace
}  // namespace rk::hud
