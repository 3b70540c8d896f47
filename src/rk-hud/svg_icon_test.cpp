// SVG icons through librsvg: the tint, the size rule, straight alpha and the refusals.

#include "rk-hud/svg_icon.h"

#include <gtest/gtest.h>

#include "rk-hud/folder_icons.h"
#include "rk-hud/hud_test_support.h"

namespace rk::hud {
namespace {

using testing::pixel;
using testing::Px;

// Two squares side by side, both filled with the tint, the right one at half opacity.
constexpr std::string_view kTwoSquares =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10" width="20" height="10">)"
    R"(<rect x="0" y="0" width="10" height="10" fill="currentColor"/>)"
    R"(<rect x="10" y="0" width="10" height="10" fill="currentColor" fill-opacity="0.5"/></svg>)";

TEST(SvgIcon, TintsEveryCurrentColorAndKeepsStraightAlpha) {
  const auto icon = rasterize_svg_icon(kTwoSquares, 20, pack_rgba(0x12, 0xAB, 0xEF));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 40u);
  EXPECT_EQ(icon->height, 20u);
  EXPECT_EQ(pixel(*icon, 5, 5), (Px{0x12, 0xAB, 0xEF, 255}));
  // Half-covered pixels keep the tint's colour once the premultiplication is divided out.
  const Px half = pixel(*icon, 30, 10);
  EXPECT_EQ(half[3], 128);
  EXPECT_NEAR(half[0], 0x12, 1);
  EXPECT_NEAR(half[1], 0xAB, 1);
  EXPECT_NEAR(half[2], 0xEF, 1);
}

TEST(SvgIcon, HeightZeroRendersOnePixelHighAndTheWidthFollowsTheAspect) {
  const auto tiny = rasterize_svg_icon(kTwoSquares, 0, pack_rgba(255, 255, 255));
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->height, 1u);
  EXPECT_EQ(tiny->width, 2u);
  // 576 x 512 at height 13: width round(14.625) = 15.
  const auto open = rasterize_svg_icon(folder_icons::kOpenFolder, 13, pack_rgba(255, 255, 255));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->width, 15u);
  EXPECT_EQ(open->height, 13u);
}

TEST(SvgIcon, RefusesWhatDoesNotParseOrHasNoSize) {
  const std::string_view refused[] = {
      "",
      "not svg at all",
      "<svg xmlns=\"http://www.w3.org/2000/svg\"",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="10"/>)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 0"/>)",
      // Wider than any picture may be at this height.
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="1e12" height="1"/>)",
  };
  for (const auto svg : refused) {
    EXPECT_FALSE(rasterize_svg_icon(svg, 16, pack_rgba(255, 255, 255))) << svg;
  }
}

}  // namespace
}  // namespace rk::hud
