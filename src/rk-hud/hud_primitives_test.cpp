// The drawing primitives: blending, rounded rectangles, alpha scaling and the thousands
// separator, checked pixel by pixel.

#include <gtest/gtest.h>

#include <cmath>

#include "rk-hud/format_thousands.h"
#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_test_support.h"
#include "rk-hud/rounded_rect.h"

namespace rk::hud {
namespace {

using testing::pixel;
using testing::Px;

// Colours are stored with straight alpha: over a transparent pixel the source colour arrives
// undimmed and the alpha byte alone carries the 0.5, while over an opaque pixel the colours mix
// and alpha stays 255.
TEST(HudBlend, HalfAlphaOverTransparentAndOverOpaque) {
  HudBitmap b = HudBitmap::transparent(2, 1);
  blend_pixel(b, 0, 0, pack_rgba(200, 100, 51), 0.5f);
  EXPECT_EQ(pixel(b, 0, 0), (Px{200, 100, 51, 128}));  // alpha round(127.5)

  // Bytes 4 to 7 are the second pixel, set to opaque (0, 255, 10); half of (255, 0, 21) over it
  // gives 127.5, 127.5 and 15.5 before rounding.
  b.pixels[4] = 0, b.pixels[5] = 255, b.pixels[6] = 10, b.pixels[7] = 255;
  blend_pixel(b, 1, 0, pack_rgba(255, 0, 21), 0.5f);
  EXPECT_EQ(pixel(b, 1, 0), (Px{128, 128, 16, 255}));  // midpoints, halves away from zero
}

TEST(HudBlend, ZeroAlphaAndOutsidePixelsLeaveTheBitmapAlone) {
  HudBitmap b = HudBitmap::transparent(2, 2);
  const HudBitmap before = b;
  blend_pixel(b, 0, 0, pack_rgba(255, 255, 255), 0.0f);
  blend_pixel(b, -1, 0, pack_rgba(255, 255, 255), 1.0f);
  // In a 2 x 2 bitmap, column 2 and row 2 are the first ones outside, so an off-by-one bounds
  // check would show in this call or the next.
  blend_pixel(b, 2, 1, pack_rgba(255, 255, 255), 1.0f);
  blend_pixel(b, 0, 2, pack_rgba(255, 255, 255), 1.0f);
  blend_pixel(b, 0, 0, pack_rgba(255, 255, 255), std::nanf(""));
  EXPECT_EQ(b, before);
}

TEST(RoundedRect, StraightEdgesAreHardAndTheArcIsHalfCovered) {
  // Away from the corners every edge pixel is fully covered.
  for (float i : {6.0f, 10.0f, 13.0f}) {
    // The centre of row 0 lies 4.5 above the arc centres at y = 5, so coverage is 5 - 4.5 + 0.5 =
    // 1 exactly and needs no tolerance.
    EXPECT_EQ(rounded_rect_coverage(i, 0, 20, 12, 5), 1.0f);
    EXPECT_EQ(rounded_rect_coverage(i, 11, 20, 12, 5), 1.0f);
  }
  EXPECT_EQ(rounded_rect_coverage(0, 6, 20, 12, 5), 1.0f);
  // Both distances are 4.5 here, about 6.36 along the diagonal, so 5 - 6.36 + 0.5 is negative and
  // clamps to 0.
  EXPECT_EQ(rounded_rect_coverage(0, 0, 20, 12, 5), 0.0f);
  // The corner pixel's centre (0.5, 0.5) lies on the arc when it is r away from (r, r).
  const float r = 0.5f / (1.0f - 1.0f / std::sqrt(2.0f));
  // r is about 1.707 and so is (r - 0.5) x sqrt(2), which cancels and leaves the 0.5.
  EXPECT_NEAR(rounded_rect_coverage(0, 0, 40, 40, r), 0.5f, 1e-5);
  EXPECT_EQ(rounded_rect_coverage(0, 0, 40, 40, 0), 1.0f);
}

TEST(RoundedRect, NewBitmapClampsTheRadiusToAPillAndFillsWithoutOne) {
  const std::uint32_t colour = pack_rgba(10, 20, 30, 200);
  const HudBitmap pill = new_rounded_bitmap(30, 10, colour, 100);
  EXPECT_EQ(pill, new_rounded_bitmap(30, 10, colour, 5));
  EXPECT_EQ(pixel(pill, 0, 0), (Px{0, 0, 0, 0}));
  EXPECT_EQ(pixel(pill, 15, 0), (Px{10, 20, 30, 200}));
  EXPECT_EQ(pixel(pill, 15, 9), (Px{10, 20, 30, 200}));

  const HudBitmap square = new_rounded_bitmap(4, 3, colour, 0);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(square, x, y), (Px{10, 20, 30, 200}));
  }
  // A corner pixel takes round(coverage x alpha).
  const float c = rounded_rect_coverage(1, 1, 30, 10, 5);
  // These guards prove the pixel is partly covered: c is about 0.55, which gives an alpha of 110.
  ASSERT_GT(c, 0);
  ASSERT_LT(c, 1);
  EXPECT_EQ(pixel(pill, 1, 1), (Px{10, 20, 30, std::uint8_t(std::round(c * 200))}));
}

TEST(RoundedRect, FillBlendsInsideTheBitmapOnly) {
  HudBitmap b = HudBitmap::transparent(6, 6);
  // The rectangle spans columns -3 to 16 and rows 4 to 13, so it is cut at the left, right and
  // bottom, and row 3 is the one just above it.
  fill_rounded_rect(b, -3, 4, 20, 10, 0, pack_rgba(255, 0, 0), 1.0f);
  for (std::uint32_t x = 0; x < 6; ++x) {
    EXPECT_EQ(pixel(b, x, 3), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(b, x, 4), (Px{255, 0, 0, 255}));
  }
  const HudBitmap before = b;
  fill_rounded_rect(b, 0, 0, 0, 5, 0, pack_rgba(255, 255, 255), 1.0f);
  fill_rounded_rect(b, 0, 0, 5, -1, 0, pack_rgba(255, 255, 255), 1.0f);
  fill_rounded_rect(b, 7, 7, 5, 5, 0, pack_rgba(255, 255, 255), 1.0f);
  EXPECT_EQ(b, before);
}

TEST(HudBitmapAlpha, ScalesAlphaBytesOnlyWithTheFactorClamped) {
  HudBitmap b = HudBitmap::transparent(2, 1);
  b.pixels = {10, 20, 30, 255, 40, 50, 60, 101};
  // 127.5 becomes 128 and 50.5 becomes 51, so halves round up.
  EXPECT_EQ(with_alpha_scaled(b, 0.5f).pixels,
            (std::vector<std::uint8_t>{10, 20, 30, 128, 40, 50, 60, 51}));
  EXPECT_EQ(with_alpha_scaled(b, 2.0f), b);
  EXPECT_EQ(with_alpha_scaled(b, -1.0f).pixels,
            (std::vector<std::uint8_t>{10, 20, 30, 0, 40, 50, 60, 0}));
}

TEST(FormatThousands, GroupsOfThreeFromTheRight) {
  // The cases sit on both sides of the first separator (999 and 1000) and cover leading groups of
  // one, two and three digits, up to the largest 64-bit value.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234, "1,234"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(format_thousands(n), text) << n;
}

}  // namespace
}  // namespace rk::hud
