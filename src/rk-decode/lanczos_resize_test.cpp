/*
 * Checks the resampler with small synthetic pictures. Seeded noise goes through two routes that
 * must agree byte for byte: vector against portable kernels, and one call against rows pushed in
 * uneven chunks. Flat colours, a ramp and a half-transparent picture have results that can be
 * worked out by hand, and a short buffer must give the exact error text. The float path is checked
 * on a flat picture with a value above 1.
 */
#include "rk-decode/lanczos_resize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "rk-decode/row_resampler.h"

namespace rk::decode {
namespace {

// Equal arguments give equal bytes, because the generator starts from the seed on each call.
// Without alpha every fourth byte is 255, which sends the picture down the opaque route.
PixelBuffer noise(std::uint32_t w, std::uint32_t h, bool with_alpha, unsigned seed) {
  std::mt19937 rng(seed);
  PixelBuffer px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) {
    px[i] = (i % 4 == 3 && !with_alpha) ? 255 : static_cast<std::uint8_t>(rng());
  }
  return px;
}

TEST(ResizeRgba8, PortableAndVectorCodeGiveTheSameBytes) {
  struct Case {
    std::uint32_t w, h, ow, oh;
    bool alpha;
  };
  // The sizes mix reductions with a slight and a tenfold enlargement of one side, an unchanged
  // height, and a collapse to a single pixel, with and without alpha.
  const Case cases[] = {
      {2250, 40, 1620, 29, false}, {97, 61, 33, 20, true},  {640, 480, 641, 300, false},
      {31, 700, 31, 50, true},     {700, 9, 50, 9, false},  {5, 5, 3, 2, true},
      {1000, 3, 1, 1, false},      {17, 33, 170, 12, true}, {4000, 16, 4, 15, false},
  };
  for (const auto& c : cases) {
    const PixelBuffer src = noise(c.w, c.h, c.alpha, c.w * 31 + c.h);
    auto best = detail::resize_rgba8_with(detail::ResizeKernels::Best, src, c.w, c.h, c.ow, c.oh,
                                          AlphaHint::Unknown);
    auto portable = detail::resize_rgba8_with(detail::ResizeKernels::Portable, src, c.w, c.h, c.ow,
                                              c.oh, AlphaHint::Unknown);
    ASSERT_TRUE(best && portable);
    ASSERT_EQ(best->size(), std::size_t{c.ow} * c.oh * 4);
    EXPECT_TRUE(std::equal(best->begin(), best->end(), portable->begin()))
        << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh;
  }
}

TEST(ResizeRgba8, FlatColourStaysExactAndGradientsStayClose) {
  PixelBuffer flat(300 * 200 * 4);
  for (std::size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 200, flat[i + 1] = 17, flat[i + 2] = 255, flat[i + 3] = 255;
  }
  auto out = resize_rgba8(flat, 300, 200, 77, 41);
  ASSERT_TRUE(out);
  // Exact equality holds only if the rounded fixed-point weights still add up to one whole; a
  // small loss would turn 255 into 254.
  for (std::size_t i = 0; i < out->size(); i += 4) {
    ASSERT_EQ((*out)[i], 200);
    ASSERT_EQ((*out)[i + 1], 17);
    ASSERT_EQ((*out)[i + 2], 255);
    ASSERT_EQ((*out)[i + 3], 255);
  }
  // A horizontal ramp halves into the same ramp.
  PixelBuffer ramp(512 * 8 * 4);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 512; ++x) {
      std::uint8_t* p = &ramp[(y * 512 + x) * 4];
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x / 2);
      p[3] = 255;
    }
  }
  auto half = resize_rgba8(ramp, 512, 8, 256, 4);
  ASSERT_TRUE(half);
  // Output x covers source columns 2x and 2x + 1, which both hold x. The outer 8 columns are left
  // out because the filter window is cut off at the borders there.
  for (std::uint32_t x = 8; x < 248; ++x) EXPECT_NEAR((*half)[x * 4], x, 1) << x;
}

TEST(ResizeRgba8, TransparentPixelsLendNoColour) {
  // Left half opaque red, right half fully transparent green: no green may appear.
  PixelBuffer px(64 * 4 * 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      std::uint8_t* p = &px[(y * 64 + x) * 4];
      if (x < 32) {
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
      } else {
        p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 0;
      }
    }
  }
  auto out = resize_rgba8(px, 64, 4, 16, 1);
  ASSERT_TRUE(out);
  for (std::uint32_t x = 0; x < 16; ++x) {
    const std::uint8_t* p = &(*out)[x * 4];
    // Nearly transparent pixels are skipped: dividing an 8-bit colour by so small an alpha leaves
    // too little precision. The edge at source column 32 falls at output 8, where unweighted
    // filtering would mix in green.
    if (p[3] > 8) {
      EXPECT_GT(p[0], 240) << x;
      EXPECT_LT(p[1], 8) << x;
    }
  }
}

TEST(ResizeRgba8, RefusesBadBuffersWithTheResizerText) {
  PixelBuffer px(10);
  // A 2 x 2 picture needs 16 bytes and the buffer holds 10.
  EXPECT_EQ(resize_rgba8(px, 2, 2, 1, 1).error(), "Size of buffer is smaller than required");
}

TEST(RowResampler, RowsPushedInAnyChunksGiveTheSameResult) {
  const std::uint32_t w = 130, h = 77, ow = 61, oh = 30;
  const PixelBuffer src = noise(w, h, false, 5);
  auto whole = resize_rgba8(src, w, h, ow, oh, AlphaHint::Opaque);
  ASSERT_TRUE(whole);
  // The false means no alpha handling, matching the Opaque hint of the call it is compared with.
  RowResampler piecewise(w, h, ow, oh, false);
  std::uint32_t y = 0;
  // These steps add up to 77, the full height, so the push after the loop hands over zero rows and
  // must change nothing.
  for (std::uint32_t step : {1u, 3u, 16u, 20u, 5u, 32u}) {
    const std::uint32_t n = std::min(step, h - y);
    piecewise.push(src.data() + static_cast<std::size_t>(y) * w * 4, n);
    y += n;
  }
  piecewise.push(src.data() + static_cast<std::size_t>(y) * w * 4, h - y);
  const PixelBuffer out = piecewise.take();
  EXPECT_TRUE(std::equal(out.begin(), out.end(), whole->begin()));
}

TEST(ResizeRgba32f, ScalesLinearFloats) {
  std::vector<float> px(40 * 20 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    px[i] = 4.0f, px[i + 1] = 0.5f, px[i + 2] = 0, px[i + 3] = 1;
  auto out = resize_rgba32f(px, 40, 20, 10, 5);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 10u * 5u * 4u);
  for (std::size_t i = 0; i < out->size(); i += 4) {
    // 4.0 must come back as 4.0: float samples are not limited to 1.
    EXPECT_NEAR((*out)[i], 4.0f, 1e-4);
    EXPECT_NEAR((*out)[i + 1], 0.5f, 1e-5);
  }
}

}  // namespace
}  // namespace rk::decode
