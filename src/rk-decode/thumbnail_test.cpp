/*
 * Tests the thumbnail reduction and the half-float conversion on images built in memory.
 * rgba_image supplies 8-bit gradients with descriptive fields set, and hdr_image supplies flat
 * half-float images encoded through half_of. Flat input makes the expected tone-mapped byte
 * computable by hand, whatever the averaging boxes are.
 */
#include "rk-decode/thumbnail.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

DecodedImage rgba_image(std::uint32_t w, std::uint32_t h) {
  DecodedImage img;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    // Red follows the column and green the row, both wrapping at 256: column 300 stores 44.
    img.pixels[i] = static_cast<std::uint8_t>(i / 4 % w);
    img.pixels[i + 1] = static_cast<std::uint8_t>(i / 4 / w);
    img.pixels[i + 2] = 200;
    img.pixels[i + 3] = 255;
  }
  img.width = img.full_width = w;
  img.height = img.full_height = h;
  img.format_label = "JPEG";
  img.tag = 7;
  return img;
}

std::uint16_t half_of(float v) {
  // Exact for the few values used here (powers of two and their simple multiples).
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  // Changes the exponent bias from 127 to 15: 4.0 has 129, giving 17 and the bits 0x4400. The sign
  // is not carried over and zero has no case, so pass positive values within the normal half
  // range.
  const std::uint32_t exponent = ((bits >> 23) & 0xFF) - 127 + 15;
  return static_cast<std::uint16_t>((exponent << 10) | ((bits >> 13) & 0x3FF));
}

DecodedImage hdr_image(std::uint32_t w, std::uint32_t h, float value, float peak) {
  DecodedImage img;
  img.pixel_format = PixelFormat::Rgba16F;
  img.width = img.full_width = w;
  img.height = img.full_height = h;
  img.peak = peak;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 8);
  const std::uint16_t v = half_of(value), one = half_of(1.0f);
  for (std::size_t i = 0; i < img.pixels.size(); i += 8) {
    for (int k = 0; k < 3; ++k) std::memcpy(&img.pixels[i + k * 2], &v, 2);
    std::memcpy(&img.pixels[i + 6], &one, 2);
  }
  return img;
}

TEST(DeriveThumbnail, FitsTheEdgeAndKeepsWhatTheViewerShows) {
  // The scale is 256 / 4000 = 0.064, and 3000 x 0.064 = 192 gives the height.
  auto thumb = derive_thumbnail(rgba_image(4000, 3000), 256);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 256u);
  EXPECT_EQ(thumb->height, 192u);
  EXPECT_EQ(thumb->full_width, 4000u);
  EXPECT_EQ(thumb->full_height, 3000u);
  EXPECT_EQ(thumb->format_label, "JPEG");
  EXPECT_EQ(thumb->tag, 7);
  EXPECT_EQ(thumb->colour, ColourTransform::identity());

  // An image smaller than the edge must keep its size.
  auto small = derive_thumbnail(rgba_image(10, 10), 256);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 10u);
  auto dot = derive_thumbnail(rgba_image(40, 40), 0);
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->width, 1u);
  EXPECT_EQ(dot->height, 1u);
}

TEST(DeriveThumbnail, WideGamutSourcesAreConvertedToSrgb) {
  DecodedImage p3 = rgba_image(64, 64);
  ColourTransform colour;
  // Each row sums to about 1, so greys barely move; the difference measured below comes from the
  // coloured pixels of the gradient.
  colour.matrix = {1.2249f, -0.2247f, 0, -0.0420f, 1.0419f, 0, -0.0197f, -0.0786f, 1.0979f};
  colour.trc = kSrgbCurve;
  colour.needs_conversion = true;
  p3.colour = colour;
  auto plain = derive_thumbnail(rgba_image(64, 64), 32);
  auto converted = derive_thumbnail(p3, 32);
  ASSERT_TRUE(plain && converted);
  EXPECT_EQ(converted->colour, ColourTransform::identity());
  // This shows only that the conversion changed the pixels noticeably, not that each value is
  // exact.
  EXPECT_GT(testing::mean_abs_diff(plain->pixels, converted->pixels), 1.0);
}

TEST(DeriveThumbnail, HdrSourcesAreAveragedAndToneMapped) {
  // Peak 4: a mean of 4.0 maps to white; 1.0 maps to 0.53125 before sRGB encoding (0.7556).
  auto white = derive_thumbnail(hdr_image(8, 8, 4.0f, 4.0f), 4);
  ASSERT_TRUE(white);
  // 4 x (1 + 4 / 16) / (1 + 4) = 1, which encodes to 255.
  EXPECT_EQ(white->pixels[0], 255);
  EXPECT_EQ(white->pixels[3], 255);
  auto mid = derive_thumbnail(hdr_image(8, 8, 1.0f, 4.0f), 4);
  ASSERT_TRUE(mid);
  EXPECT_EQ(mid->width, 4u);
  EXPECT_EQ(mid->pixel_format, PixelFormat::Rgba8);
  // 0.7556 x 255 + 0.5 is about 193.2, cut to 193.
  EXPECT_EQ(mid->pixels[0], 193);  // 1.055 x 0.53125^(1/2.4) - 0.055 = 0.7556
  EXPECT_EQ(mid->peak, 1.0f);

  DecodedImage broken = hdr_image(8, 8, 1.0f, 1.0f);
  // An 8 x 8 half-float image needs 512 bytes, so 10 must be refused before any pixel is read.
  broken.pixels.resize(10);
  EXPECT_FALSE(derive_thumbnail(broken, 4));
}

TEST(HalfFloat, ExactConversions) {
  EXPECT_EQ(half_to_float(0x3C00), 1.0f);
  EXPECT_EQ(half_to_float(0xC000), -2.0f);
  EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));  // smallest subnormal
  // Exponent 30 with a full mantissa is the largest finite half: 2^15 x (2 - 2^-10).
  EXPECT_EQ(half_to_float(0x7BFF), 65504.0f);
  EXPECT_TRUE(std::isinf(half_to_float(0x7C00)));
  EXPECT_TRUE(std::isnan(half_to_float(0x7E00)));
}

}  // namespace
}  // namespace rk::decode
