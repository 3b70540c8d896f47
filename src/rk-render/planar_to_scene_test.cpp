// The CPU conversion of planar frames: range expansion, matrices, P010 codes, PQ into half floats,
// and refusals.
#include "rk-render/planar_to_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/gpu_context.h"

namespace rk::render {
namespace {

// A 2 x 2 NV12 frame of one luma value and one chroma pair.
std::vector<std::uint8_t> rgb_of(std::uint8_t y, std::uint8_t u, std::uint8_t v, std::uint8_t range,
                                 std::uint8_t matrix = 1) {
  // Four equal luma samples share the one pair, so all four pixels match and the first stands for
  // the frame.
  const std::vector<std::uint8_t> luma(4, y), chroma = {u, v};
  auto image = planar_to_scene(luma, chroma, 2, 2, false, range, matrix, 0, {}, 1.0f);
  EXPECT_TRUE(image) << image.error();
  EXPECT_FALSE(image->is_f16);
  return {image->pixels.begin(), image->pixels.begin() + 4};
}

TEST(PlanarToScene, EightBitRanges) {
  using V = std::vector<std::uint8_t>;
  // In limited range luma 16 is black and 235 white. In the red case below, V = 240 gives (240 -
  // 128) / 224 = 0.5, and 0.7874 x 255 = 200.8 rounds to 201.
  EXPECT_EQ(rgb_of(16, 128, 128, 0), (V{0, 0, 0, 255}));
  EXPECT_EQ(rgb_of(235, 128, 128, 0), (V{255, 255, 255, 255}));
  // vn = 0.5: R' = 2 (1 - 0.2126) x 0.5 = 0.7874, G' below 0 held at 0.
  EXPECT_EQ(rgb_of(16, 128, 240, 0), (V{201, 0, 0, 255}));
  EXPECT_EQ(rgb_of(255, 128, 128, 1), (V{255, 255, 255, 255}));
  EXPECT_EQ(rgb_of(0, 128, 128, 1), (V{0, 0, 0, 255}));
  // BT.601 weighs red more: the same chroma gives another colour.
  EXPECT_NE(rgb_of(100, 90, 200, 0, 0), rgb_of(100, 90, 200, 0, 1));
}

TEST(PlanarToScene, ChromaIsSharedByTwoByTwoBlocks) {
  // 4 x 2: the left block's chroma is neutral, the right one's red.
  const std::vector<std::uint8_t> luma(8, 126), chroma = {128, 128, 128, 240};
  auto image = planar_to_scene(luma, chroma, 4, 2, false, 0, 1, 0, {}, 1.0f);
  ASSERT_TRUE(image);
  const auto& p = image->pixels;
  // Rows are 16 bytes long, so 4 * 4 skips row 0 and 1 * 4 steps to x 1; the comparison is of red
  // bytes.
  EXPECT_EQ(p[0], p[4 * 4 + 1 * 4 + 0]) << "x 1, row 1 shares the left chroma";
  // Luma 126 gives about 0.502, red 128, on the left; on the right the added 0.787 takes red past
  // 1, where it is held at 255.
  EXPECT_GT(p[2 * 4], p[0]) << "x 2 takes the right chroma";
  EXPECT_EQ(p[2 * 4], p[(4 + 3) * 4]);
}

TEST(PlanarToScene, P010CodesSitInTheHighBits) {
  const auto frame = [](std::uint16_t y_word, std::uint8_t range) {
    std::vector<std::uint8_t> luma(8), chroma(4);
    for (int i = 0; i < 4; ++i) std::memcpy(&luma[i * 2], &y_word, 2);
    // The middle 10-bit code, 512, moved up six bits to 32768: no colour in either chroma sample.
    const std::uint16_t neutral = 512 * 64;
    std::memcpy(&chroma[0], &neutral, 2);
    std::memcpy(&chroma[2], &neutral, 2);
    auto image = planar_to_scene(luma, chroma, 2, 2, true, range, 2, 0, {}, 1.0f);
    EXPECT_TRUE(image);
    return image->pixels[0];
  };
  // Limited-range black and white are codes 64 and 940, here the words 4096 and 60160.
  EXPECT_EQ(frame(64 * 64, 0), 0);
  EXPECT_EQ(frame(940 * 64, 0), 255);
  EXPECT_EQ(frame(1023 * 64, 1), 255);
  EXPECT_EQ(frame(0, 1), 0);
}

TEST(PlanarToScene, PqFramesBecomeHalfFloatSceneLight) {
  // Limited-range 10-bit code for PQ 0.5807 (203 nits) with neutral chroma: about 1.0.
  const double code = 64 + 0.5807 * 876;
  // The code is rounded before the shift, so the low six bits stay zero: 572.7 becomes 573, the
  // word 36672. That rounding is part of why the colour channels below get a tolerance of 0.01,
  // while alpha must be exactly 1.
  const auto word = std::uint16_t(std::lround(code) * 64);
  std::vector<std::uint8_t> luma(8), chroma(4);
  for (int i = 0; i < 4; ++i) std::memcpy(&luma[i * 2], &word, 2);
  const std::uint16_t neutral = 512 * 64;
  std::memcpy(&chroma[0], &neutral, 2);
  std::memcpy(&chroma[2], &neutral, 2);
  auto image = planar_to_scene(luma, chroma, 2, 2, true, 0, 2, 2, {}, 10.0f);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->is_f16);
  EXPECT_EQ(image->peak, 10.0f);
  ASSERT_EQ(image->pixels.size(), 2u * 2 * 8);
  for (int c = 0; c < 4; ++c) {
    std::uint16_t h;
    std::memcpy(&h, &image->pixels[c * 2], 2);
    EXPECT_NEAR(rk::testing::half_to_float(h), 1.0f, c == 3 ? 0.0f : 0.01f) << c;
  }
  EXPECT_NEAR(pq_eotf(0.75f), 4.844f, 1e-3);
  // HLG 0.75 lands at about 203 nits, hence close to 1; full signal is 1000 / 203 = 4.926.
  EXPECT_NEAR(hlg_eotf(0.75f), 1.0007f, 1e-3);
  EXPECT_NEAR(hlg_eotf(1.0f), 4.926f, 1e-3);
}

TEST(PlanarToScene, RefusesOddSizesAndShortPlanes) {
  const std::vector<std::uint8_t> luma(16), chroma(8);
  EXPECT_FALSE(planar_to_scene(luma, chroma, 3, 2, false, 0, 1, 0, {}, 1.0f));
  EXPECT_FALSE(planar_to_scene(luma, chroma, 0, 2, false, 0, 1, 0, {}, 1.0f));
  // Sixteen-bit 4 x 4 needs 32 luma and 16 chroma bytes, twice what is there. The 8-bit frame
  // below needs exactly 16 and 8, so planes that just fit are accepted.
  EXPECT_FALSE(planar_to_scene(luma, chroma, 4, 4, true, 0, 1, 0, {}, 1.0f));
  EXPECT_TRUE(planar_to_scene(luma, chroma, 4, 4, false, 0, 1, 0, {}, 1.0f));
}

}  // namespace
}  // namespace rk::render
