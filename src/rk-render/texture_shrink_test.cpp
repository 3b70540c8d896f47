// The shrink of a picture beyond the texture limit: sizes and point sampling.
#include "rk-render/texture_shrink.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rk::render {
namespace {

std::vector<std::uint8_t> numbered(std::uint32_t w, std::uint32_t h, std::uint32_t bytes) {
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * bytes);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const std::uint32_t v = i;  // the pixel's index in its first four bytes
    std::memcpy(pixels.data() + std::size_t(i) * bytes, &v, 4);
  }
  return pixels;
}

std::uint32_t index_at(const ShrunkPixels& s, std::uint32_t x, std::uint32_t y,
                       std::uint32_t bytes) {
  std::uint32_t v;
  std::memcpy(&v, s.pixels.data() + (std::size_t(y) * s.width + x) * bytes, 4);
  return v;
}

TEST(TextureShrink, AWidePictureShrinksToTheLimitByTruncation) {
  const auto pixels = numbered(20000, 100, 4);
  const ShrunkPixels s = shrink_to_texture_limit(pixels, 20000, 100, 16384);
  ASSERT_TRUE(s.shrunk());
  EXPECT_EQ(s.width, 16384u);
  EXPECT_EQ(s.height, 81u);  // 100 x 0.8192 = 81.92
  ASSERT_EQ(s.pixels.size(), 16384u * 81 * 4);
  for (std::uint32_t y : {0u, 1u, 40u, 80u}) {
    for (std::uint32_t x : {0u, 1u, 5000u, 16383u}) {
      const std::uint32_t sx = std::uint32_t(std::uint64_t(x) * 20000 / 16384);
      const std::uint32_t sy = y * 100 / 81;
      EXPECT_EQ(index_at(s, x, y, 4), sy * 20000 + sx) << x << "," << y;
    }
  }
}

TEST(TextureShrink, PicturesWithinTheLimitAreHandedOnWithoutACopy) {
  // Not read when nothing shrinks: a short stand-in serves for a 16384 x 16384 picture.
  const std::vector<std::uint8_t> stand_in(16);
  const ShrunkPixels s = shrink_to_texture_limit(stand_in, 16384, 16384, 16384);
  EXPECT_FALSE(s.shrunk());
  EXPECT_EQ(s.pixels.data(), stand_in.data());
  EXPECT_EQ(s.width, 16384u);
}

TEST(TextureShrink, HalfFloatPixelsMoveWhole) {
  const auto pixels = numbered(10, 3, 8);
  const ShrunkPixels s = shrink_to_texture_limit(pixels, 10, 3, 4, 8);
  EXPECT_EQ(s.width, 4u);
  EXPECT_EQ(s.height, 1u);  // 3 x 0.4 = 1.2
  ASSERT_EQ(s.pixels.size(), 4u * 8);
  for (std::uint32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(0, std::memcmp(s.pixels.data() + x * 8, pixels.data() + (x * 10 / 4) * 8, 8));
  }
  // A tall thin picture keeps at least one column.
  const auto tall = numbered(1, 50, 4);
  const ShrunkPixels thin = shrink_to_texture_limit(tall, 1, 50, 10);
  EXPECT_EQ(thin.width, 1u);
  EXPECT_EQ(thin.height, 10u);
}

}  // namespace
}  // namespace rk::render
