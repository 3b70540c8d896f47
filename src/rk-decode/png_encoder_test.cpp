/*
 * Encodes pixels and decodes them again to compare every byte, and checks that a buffer not
 * matching its stated size is refused.
 */
#include "rk-decode/png_encoder.h"

#include <gtest/gtest.h>

#include "rk-decode/decode_entry.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

TEST(EncodePng, RoundTripKeepsEveryByte) {
  auto px = testing::pattern(33, 17);
  // Alpha varies from pixel to pixel (21, 49, 77 and so on), so losing it or multiplying the
  // colours by it would show.
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = static_cast<std::uint8_t>(i * 7);
  auto png = encode_png(px, 33, 17);
  ASSERT_TRUE(png) << png.error();
  auto back = decode_image("x.png", *png, std::nullopt, false);
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_EQ(back->width, 33u);
  ASSERT_EQ(back->height, 17u);
  EXPECT_EQ(std::vector<std::uint8_t>(back->pixels.begin(), back->pixels.end()), px);
}

TEST(EncodePng, RefusesABufferOfTheWrongSize) {
  const std::vector<std::uint8_t> px(10 * 10 * 4 - 1);
  auto png = encode_png(px, 10, 10);
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error(), "Invalid buffer length: expected 400 got 399 for 10x10 image");
  // Zero bytes do match 0 x 0, so it is the test for zero sides that refuses this one.
  EXPECT_FALSE(encode_png({}, 0, 0));
}

}  // namespace
}  // namespace rk::decode
