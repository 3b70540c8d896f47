/*
 * Checks the pattern by sampling pixels on both sides of shape borders, on a picture large enough
 * for the 120-pixel cap and on tiny ones where shapes overlap or vanish. Each sample goes through
 * one reader that also checks alpha, so a colour comparison covers opacity too.
 */
#include "rk-render/placeholder_pattern.h"

#include <gtest/gtest.h>

#include <array>

namespace rk::render {
namespace {

using Rgb = std::array<int, 3>;

Rgb at(const std::vector<std::uint8_t>& p, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * width + x) * 4;
  EXPECT_EQ(p[i + 3], 255);
  return {p[i], p[i + 1], p[i + 2]};
}

constexpr Rgb kGrey{40, 40, 40}, kWhite{255, 255, 255}, kRed{220, 30, 30}, kGreen{30, 200, 30},
    kBlue{40, 80, 230}, kYellow{230, 210, 30};

TEST(PlaceholderPattern, CornersAndCentreOfALargePicture) {
  const auto p = placeholder_pattern(1600, 1000);
  ASSERT_EQ(p.size(), 1600u * 1000 * 4);
  EXPECT_EQ(at(p, 1600, 0, 0), kRed);
  // Column and row 119 are the last of a 120-pixel square, so column 120 is already ground.
  EXPECT_EQ(at(p, 1600, 119, 119), kRed);
  EXPECT_EQ(at(p, 1600, 120, 0), kGrey);
  EXPECT_EQ(at(p, 1600, 1480, 0), kGreen);
  EXPECT_EQ(at(p, 1600, 0, 999), kBlue);
  // The lower squares start at row 1000 - 120 = 880, which leaves row 879 grey.
  EXPECT_EQ(at(p, 1600, 1599, 880), kYellow);
  EXPECT_EQ(at(p, 1600, 1599, 879), kGrey);
  // White 400 x 250 from column 600, row 375.
  EXPECT_EQ(at(p, 1600, 600, 375), kWhite);
  EXPECT_EQ(at(p, 1600, 999, 624), kWhite);
  EXPECT_EQ(at(p, 1600, 599, 375), kGrey);
  EXPECT_EQ(at(p, 1600, 1000, 624), kGrey);
  EXPECT_EQ(at(p, 1600, 600, 625), kGrey);
}

TEST(PlaceholderPattern, SmallAndEmptySizes) {
  // Here the squares are 2 pixels wide and meet; the 2 x 2 white rectangle starts at 2 - 1 = 1 and
  // takes the inner pixel of each.
  const auto four = placeholder_pattern(4, 4);
  EXPECT_EQ(at(four, 4, 0, 0), kRed);
  EXPECT_EQ(at(four, 4, 3, 0), kGreen);
  EXPECT_EQ(at(four, 4, 0, 3), kBlue);
  EXPECT_EQ(at(four, 4, 3, 3), kYellow);
  for (std::uint32_t y = 1; y <= 2; ++y) {
    for (std::uint32_t x = 1; x <= 2; ++x) EXPECT_EQ(at(four, 4, x, y), kWhite);
  }
  // Height 1 makes the square side 0 and the rectangle's start row 0 - 1 = -1, so just the ground
  // remains.
  const auto grey = placeholder_pattern(3, 1);
  for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(at(grey, 3, x, 0), kGrey);
  EXPECT_TRUE(placeholder_pattern(0, 7).empty());
  EXPECT_TRUE(placeholder_pattern(7, 0).empty());
}

}  // namespace
}  // namespace rk::render
