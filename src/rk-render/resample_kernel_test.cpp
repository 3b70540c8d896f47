// The CPU side of the GPU derivation: fitted sizes, the source mip level, and the weight tables.
#include "rk-render/resample_kernel.h"

#include <gtest/gtest.h>

#include <numeric>

namespace rk::render {
namespace {

using Size = std::pair<std::uint32_t, std::uint32_t>;

TEST(ResampleKernel, FitSize) {
  // The tighter axis decides: 1920 / 4000 is 0.48 and 1080 / 3000 is 0.36, so both sides are
  // multiplied by 0.36.
  EXPECT_EQ(fit_size(4000, 3000, 1920, 1080), (Size{1440, 1080}));
  EXPECT_EQ(fit_size(1000, 800, 1920, 1080), (Size{1000, 800})) << "never enlarged";
  // 1920 / 1921 is about 0.9995, above the 0.999 cut, so the picture stays one pixel wider than
  // the viewport. 1920 / 1925 falls below the cut and is scaled.
  EXPECT_EQ(fit_size(1921, 1080, 1920, 1080), (Size{1921, 1080})) << "below 0.1 %";
  EXPECT_EQ(fit_size(1925, 1080, 1920, 1080), (Size{1920, 1077}));
  EXPECT_EQ(fit_size(100000, 1, 10, 10), (Size{10, 1})) << "at least one pixel";
}

TEST(ResampleKernel, PickSourceMip) {
  // Level 1 is 2000 x 1500; level 2 is 1000 x 750, too small for the target, so the search stops
  // at 1 before the bias is added.
  EXPECT_EQ(pick_source_mip(4000, 3000, 12, 1440, 1080, 0), 1u);
  EXPECT_EQ(pick_source_mip(4000, 3000, 12, 1440, 1080, 1), 2u);
  EXPECT_EQ(pick_source_mip(4000, 3000, 12, 1440, 1080, -5), 0u);
  EXPECT_EQ(pick_source_mip(4000, 3000, 12, 1440, 1080, 20), 11u);
  EXPECT_EQ(pick_source_mip(4000, 3000, 12, 1, 1, 0), 11u) << "the last level";
  // Even level 2 exceeds the target, so the search runs out of levels and keeps the last one.
  EXPECT_EQ(pick_source_mip(4000, 3000, 3, 10, 10, 0), 2u);
}

TEST(ResampleKernel, Tables) {
  struct Case {
    std::uint32_t source, destination;
    std::uint32_t taps;
    std::vector<std::int32_t> starts;
  };
  // For 2 to 4 the centres are -0.25, 0.25, 0.75 and 1.25; subtracting the support of 3 and
  // rounding up gives the starts.
  const Case cases[] = {
      {4, 2, 13, {-5, -3}},
      {2, 4, 7, {-3, -2, -2, -1}},
      {1, 1, 7, {-3}},
  };
  for (const Case& c : cases) {
    auto kernel = build_resample_kernel(c.source, c.destination, 3);
    ASSERT_TRUE(kernel);
    EXPECT_EQ(kernel->taps, c.taps);
    EXPECT_EQ(kernel->dst_len, c.destination);
    EXPECT_EQ(kernel->starts, c.starts);
    for (std::uint32_t i = 0; i < c.destination; ++i) {
      const float* w = &kernel->weights[i * kernel->taps];
      EXPECT_NEAR(std::accumulate(w, w + kernel->taps, 0.0f), 1.0f, 1e-5) << c.source;
    }
  }
  auto shrink = build_resample_kernel(4, 2, 3);
  // Tap 12 of output 0 reads source 7, which is 6.5 from the centre 0.5 and so past the support of
  // 6.
  EXPECT_EQ(shrink->weights[12], 0.0f) << "the last tap of a pixel weighs nothing";
  EXPECT_EQ(shrink->weights[25], 0.0f);
  auto copy = build_resample_kernel(1, 1, 3);
  for (std::uint32_t k = 0; k < 7; ++k) {
    EXPECT_NEAR(copy->weights[k], k == 3 ? 1.0f : 0.0f, 1e-6) << k;
  }
  // The support is 3 x 2.78 = 8.33, so ceil(16.67) + 1 = 18.
  EXPECT_EQ(build_resample_kernel(3000, 1080, 3)->taps, 18u);
  EXPECT_EQ(build_resample_kernel(0, 4, 3).error(), "resample axis must be non-empty");
  EXPECT_FALSE(build_resample_kernel(4, 0, 3));
  // Lobe counts from a garbage setting: refused before anything is allocated.
  EXPECT_EQ(build_resample_kernel(4, 2, 0).error(), "resample kernel needs at least one lobe");
  EXPECT_EQ(build_resample_kernel(4000, 1440, 4'000'000'000u).error(), "resample kernel too large");
}

}  // namespace
}  // namespace rk::render
