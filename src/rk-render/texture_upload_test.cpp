// upload_texture: formats and transfer modes, mip chains against a CPU box filter, and the
// shrink to an injected texture limit.
#include "rk-render/texture_upload.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rk-render/render_test_support.h"
#include "rk-render/scene_pipelines.h"

namespace rk::render {
namespace {

using platform::TextureFormat;
using platform::TextureUsage;

// The sRGB curve written out in double precision, so that expected values do not come from the
// shaders under test.
double s2l(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }
// The clamp keeps the result within 0 to 1, so that scaling by 255 fits a byte.
double l2s(double c) {
  c = std::clamp(c, 0.0, 1.0);
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// The next level of an 8-bit sRGB level on the CPU: 2 x 2 blocks with clamped edges, averaged
// premultiplied in linear light.
std::vector<std::uint8_t> box_filter(const std::vector<std::uint8_t>& level, std::uint32_t w,
                                     std::uint32_t h) {
  // Halving rounds down but never reaches 0: 37 x 23 gives 18 x 11, and 2 x 1 gives 1 x 1.
  const std::uint32_t nw = std::max(w / 2, 1u), nh = std::max(h / 2, 1u);
  std::vector<std::uint8_t> next(std::size_t(nw) * nh * 4);
  for (std::uint32_t y = 0; y < nh; ++y) {
    for (std::uint32_t x = 0; x < nw; ++x) {
      double colour[3] = {0, 0, 0}, alpha = 0;
      for (std::uint32_t dy = 0; dy < 2; ++dy) {
        for (std::uint32_t dx = 0; dx < 2; ++dx) {
          // The clamp matters only when a side is 1, where the single column or row is read twice.
          // With w = 5, x stops at 1 and column 4 is left out.
          const std::uint32_t sx = std::min(2 * x + dx, w - 1), sy = std::min(2 * y + dy, h - 1);
          const std::uint8_t* t = &level[(std::size_t(sy) * w + sx) * 4];
          const double a = t[3] / 255.0;
          // Weighting by alpha keeps the colour of transparent texels out of the average.
          for (int c = 0; c < 3; ++c) colour[c] += s2l(t[c] / 255.0) * a;
          alpha += a;
        }
      }
      std::uint8_t* out = &next[(std::size_t(y) * nw + x) * 4];
      for (int c = 0; c < 3; ++c) {
        // Colour is divided by the summed alpha to become straight again; a fully transparent
        // block would divide by zero, so it becomes black.
        out[c] = std::uint8_t(std::lround(l2s(alpha > 0 ? colour[c] / alpha : 0) * 255));
      }
      // Alpha is a plain mean over the four samples, repeated ones included.
      out[3] = std::uint8_t(std::lround(alpha / 4 * 255));
    }
  }
  return next;
}

// The pairs sit around a power of two: 1024 needs 11 bits and 1023 only 10. An empty size still
// counts one level.
TEST(TextureUpload, LevelCountsFollowTheLargerSide) {
  EXPECT_EQ(full_mip_level_count(1, 1), 1u);
  EXPECT_EQ(full_mip_level_count(1024, 1), 11u);
  EXPECT_EQ(full_mip_level_count(1023, 1023), 10u);
  EXPECT_EQ(full_mip_level_count(4000, 3000), 12u);
  EXPECT_EQ(full_mip_level_count(0, 0), 1u);
}

// The odd sides make the chain pass through 18 x 11, 9 x 5, 4 x 2, 2 x 1 and 1 x 1, so both
// dropped edges and a repeated row are covered.
TEST(TextureUpload, MipsMatchACpuBoxFilterWithinOne) {
  test::UploadGpu gpu;
  const std::uint32_t w = 37, h = 23;
  const UploadedTexture t = gpu.upload(test::random_rgba(w, h, 7), w, h, false, true);
  ASSERT_EQ(t.texture.mip_level_count(), 6u);
  EXPECT_EQ(t.transfer_mode, TransferMode::Srgb);
  EXPECT_TRUE(platform::has(t.texture.usage(), TextureUsage::RenderAttachment));
  auto level = *platform::read_texture_level(gpu.device, t.texture, 0);
  for (std::uint32_t l = 1; l < 6; ++l) {
    SCOPED_TRACE(l);
    const std::uint32_t lw = platform::mip_level_size(w, l - 1),
                        lh = platform::mip_level_size(h, l - 1);
    const auto expected = box_filter(level, lw, lh);
    // The GPU's own level becomes the input for the next round, so rounding differences do not add
    // up along the chain and each level is judged alone.
    level = *platform::read_texture_level(gpu.device, t.texture, l);
    ASSERT_EQ(level.size(), expected.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
      // A difference of one step leaves room for rounding in the 8-bit sRGB encoding.
      ASSERT_LE(std::abs(int(level[i]) - int(expected[i])), 1) << "byte " << i;
    }
  }
}

TEST(TextureUpload, MipBlocksAtOddEdgesAndTransparency) {
  test::UploadGpu gpu;
  // 5 x 3: level 1 is 2 x 1 and reads full 2 x 2 blocks; column 4 and row 2 are not read.
  std::vector<std::uint8_t> five(5 * 3 * 4, 0);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      std::uint8_t* p = &five[(y * 5 + x) * 4];
      // Texels outside the two blocks are black, so reading any of them would darken the pure red
      // expected below.
      const bool read = x < 4 && y < 2;
      p[0] = read ? 255 : 0;
      p[3] = 255;
    }
  }
  auto t5 = gpu.upload(five, 5, 3, false, true);
  EXPECT_EQ(*platform::read_texture_level(gpu.device, t5.texture, 1),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));

  // A block of one opaque red texel and three transparent ones: pure red at alpha 0.25; a fully
  // transparent block: colour 0, alpha 0.
  const std::vector<std::uint8_t> block = {255, 0,  0,  255, 9, 200, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           77,  66, 55, 0,   1, 2,   3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
  auto t = gpu.upload(block, 4, 2, false, true);
  // Alpha is 255 / 4 = 63.75, rounded to 64. Red stays 255 because the colour is divided by the
  // summed alpha, not by 4.
  EXPECT_EQ(*platform::read_texture_level(gpu.device, t.texture, 1),
            (std::vector<std::uint8_t>{255, 0, 0, 64, 0, 0, 0, 0}));
  // The 2 x 1 level has one row, which is read twice: alpha is (64 + 0 + 64 + 0) / 4 = 32, and the
  // transparent texel again adds no colour.
  EXPECT_EQ(*platform::read_texture_level(gpu.device, t.texture, 2),
            (std::vector<std::uint8_t>{255, 0, 0, 32}));

  // 1 x 3: the clamped column repeats, so texels (0, 0) and (0, 1) count twice each.
  const std::vector<std::uint8_t> column = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255};
  auto tc = gpu.upload(column, 1, 3, false, true);
  const auto level1 = *platform::read_texture_level(gpu.device, tc.texture, 1);
  // Red and blue each fill half the samples, so each is 0.5 in linear light, which encodes to 188;
  // averaging the encoded bytes would give about 128.
  EXPECT_EQ(level1[0], std::uint8_t(std::lround(l2s(0.5) * 255)));
  // Green is only in row 2, which the single block does not reach.
  EXPECT_EQ(level1[1], 0);
  EXPECT_EQ(level1[2], std::uint8_t(std::lround(l2s(0.5) * 255)));
}

TEST(TextureUpload, HalfFloatMipsAverageInLinearLight) {
  test::UploadGpu gpu;
  // 2 x 2: 4.0 and 0.0 opaque, and two transparent texels whose colour does not count.
  const auto pixels = test::half_bytes({4, 4, 4, 1, 0, 0, 0, 1, 100, 100, 100, 0, -7, -7, -7, 0});
  auto t = gpu.upload(pixels, 2, 2, true, true);
  EXPECT_EQ(t.transfer_mode, TransferMode::Linear);
  EXPECT_EQ(t.texture.format(), TextureFormat::Rgba16Float);
  ASSERT_EQ(t.texture.mip_level_count(), 2u);
  const auto level1 = test::read_rgba16f(gpu.device, t.texture, 1);
  // The weighted sum is 4 x 1 + 0 x 1 over a summed alpha of 2, hence 2.0; alpha is 2 / 4. A value
  // above 1.0 must survive unclamped.
  EXPECT_FLOAT_EQ(level1[0], 2.0f);
  EXPECT_FLOAT_EQ(level1[3], 0.5f);
}

// Mips are asked for here, yet the curve rules them out, and with no mip passes to draw the
// texture also goes without the RenderAttachment usage.
TEST(TextureUpload, AParametricCurveGetsNoMips) {
  test::UploadGpu gpu;
  decode::ColourTransform p3;
  // This flag alone selects ParametricCurve for 8-bit pixels.
  p3.needs_conversion = true;
  p3.trc = {2.2f, 1, 0, 0, 0, 0, 0};
  auto t = gpu.upload(test::random_rgba(64, 64, 1), 64, 64, false, true, p3);
  EXPECT_EQ(t.transfer_mode, TransferMode::ParametricCurve);
  EXPECT_EQ(t.texture.mip_level_count(), 1u);
  EXPECT_FALSE(platform::has(t.texture.usage(), TextureUsage::RenderAttachment));
  // Without the mip pipelines nothing gets mips.
  EXPECT_EQ(gpu.upload(test::random_rgba(64, 64, 2), 64, 64, false, false).texture.mip_level_count(), 1u);
}

// The limit is injected through the device's limits, so a small picture is enough to reach the
// shrink.
TEST(TextureUpload, AnInjectedLimitShrinksToThePointSampledSize) {
  // 2,500 x 100 against a limit of 2,048: f = 0.8192, so 2,048 x 81 (81.92 truncated).
  test::UploadGpu gpu({.label = "small-textures", .limits = {2048, 0}});
  const auto pixels = test::random_rgba(2500, 100, 5);
  auto t = gpu.upload(pixels, 2500, 100, false, true);
  EXPECT_TRUE(t.shrunk);
  ASSERT_EQ(t.texture.width(), 2048u);
  ASSERT_EQ(t.texture.height(), 81u);
  EXPECT_EQ(t.texture.mip_level_count(), 12u);
  const auto level0 = *platform::read_texture_level(gpu.device, t.texture, 0);
  for (std::uint32_t y = 0; y < 81; ++y) {
    for (std::uint32_t x = 0; x < 2048; ++x) {
      // The same integer mapping as the shrink: the last output texel (2047, 80) reads source
      // column 2498 and row 98.
      const std::size_t from = (std::size_t(y * 100 / 81) * 2500 + x * 2500 / 2048) * 4;
      ASSERT_EQ(0, std::memcmp(&level0[(std::size_t(y) * 2048 + x) * 4], &pixels[from], 4))
          << x << "," << y;
    }
  }
  // A side exactly at the limit is not shrunk.
  auto within = gpu.upload(test::random_rgba(2048, 10, 6), 2048, 10, false, false);
  EXPECT_FALSE(within.shrunk);
}

// Three refusals: a buffer one byte short, an empty size, and 16 bytes for a 2 x 2 half-float
// picture, which would suffice at 4 bytes a pixel but not at 8.
TEST(TextureUpload, BadInputIsAnErrorNotACopy) {
  test::UploadGpu gpu;
  const std::vector<std::uint8_t> short_pixels(10 * 10 * 4 - 1);
  auto uploaded = upload_texture(gpu.device, gpu.pipelines.image_layout, gpu.ring, short_pixels, 10,
                                 10, {}, false, 1.0f, nullptr);
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().kind, platform::GpuErrorKind::Validation);
  // No pixels are needed for 0 x 5, so the length check alone would let this pass; the empty size
  // itself must be refused.
  EXPECT_FALSE(upload_texture(gpu.device, gpu.pipelines.image_layout, gpu.ring, {}, 0, 5, {}, false,
                              1.0f, nullptr));
  // 8 bytes a pixel for half floats.
  EXPECT_FALSE(upload_texture(gpu.device, gpu.pipelines.image_layout, gpu.ring,
                              std::vector<std::uint8_t>(16), 2, 2, {}, true, 1.0f, nullptr));
}

}  // namespace
}  // namespace rk::render
