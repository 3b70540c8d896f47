// The GPU derivation of Fit images: against a CPU Lanczos3 in linear light, with non-finite
// half floats, transparent regions, and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "rk-render/render_test_support.h"
#include "rk-render/renderer.h"

namespace rk::render {
namespace {

using test::solid_pixels;

// Takes a code value already divided by 255. The reference filter sums light, so each source byte
// goes through here before it is weighted.
double srgb_to_linear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The negative lobes of Lanczos can push a sum slightly below 0 or above 1 next to a contrast
// edge. The clamp brings it back into the range a byte can hold.
double linear_to_srgb(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The value at 0 is the limit of the formula, which would otherwise divide 0 by 0. From a distance
// of 3 on, the window is closed.
double lanczos3(double x) {
  if (x == 0) return 1;
  if (std::abs(x) >= 3) return 0;
  const double px = std::numbers::pi * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// The Lanczos3 weights of output pixel `i` of an axis shrunk from `source` to `destination`,
// normalised, with source indices clamped to the edge.
std::vector<std::pair<std::uint32_t, double>> cpu_weights(std::uint32_t source,
                                                          std::uint32_t destination,
                                                          std::uint32_t i) {
  // Shrinking 4000 to 1440 gives a scale of 2.778. Output pixel 0 is then centred on source
  // position 0.889 with a support of 8.333, so its taps run from -7 to 9, which makes 17 of them.
  const double scale = double(source) / destination;
  const double centre = (i + 0.5) * scale - 0.5;
  const double support = 3 * scale;
  std::vector<std::pair<std::uint32_t, double>> taps;
  double sum = 0;
  for (auto x = std::int64_t(std::ceil(centre - support));
       x <= std::int64_t(std::floor(centre + support)); ++x) {
    const double w = lanczos3((x - centre) / scale);
    // The weight comes from the unclamped position and only the index is clamped. Index 0 can
    // therefore appear several times in the list, which amounts to repeating the edge pixel.
    taps.emplace_back(std::uint32_t(std::clamp<std::int64_t>(x, 0, source - 1)), w);
    sum += w;
  }
  // Dividing by the sum makes the weights add up to 1, so a flat area keeps its exact value.
  for (auto& tap : taps) tap.second /= sum;
  return taps;
}

// A 32 x 32 off-screen renderer with an empty ring of four slots, so valid indices are 0 to 3.
struct Fixture {
  test::OffscreenRenderer r = test::offscreen_renderer(32, 32);
  Fixture() { r->reset_ring(4); }
};

// The identity given to a derived slot. It differs from that of the full-resolution upload in its
// fit mode.
SlotIdentity fit_id(std::uint64_t item) { return {item, 1, FitMode::Fit}; }

// The height limits the fit: 1080 / 3000 = 0.36 is smaller than 1920 / 4000 = 0.48, so the result
// is 1440 x 1080.
TEST(DeriveFit, A12MegapixelSlotMatchesACpuLanczos3) {
  // 4000 x 3000 of smooth sRGB gradients and ripples, fitted into 1920 x 1080 from mip level 1.
  constexpr std::uint32_t kW = 4000, kH = 3000, kTw = 1440, kTh = 1080;
  std::vector<std::uint8_t> column(kW), row(kH);
  // The two sines add up to at most 120 around 127.5, so the value stays between 7.5 and 247.5 and
  // the cast to a byte cannot wrap.
  for (std::uint32_t x = 0; x < kW; ++x) {
    column[x] = std::uint8_t(std::lround(127.5 + 100 * std::sin(2 * std::numbers::pi * x / 700.0) +
                                         20 * std::sin(2 * std::numbers::pi * x / 60.0)));
  }
  // A ramp in whole numbers from 20 to 234; the last row gives 20 + 2999 * 215 / 3000 = 234.
  for (std::uint32_t y = 0; y < kH; ++y) row[y] = std::uint8_t(20 + y * 215 / kH);
  std::vector<std::uint8_t> pixels(std::size_t(kW) * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y) {
    std::uint8_t* p = &pixels[std::size_t(y) * kW * 4];
    for (std::uint32_t x = 0; x < kW; ++x, p += 4) {
      p[0] = column[x];
      p[1] = row[y];
      p[2] = std::uint8_t((column[x] + row[y]) / 2);
      p[3] = 255;
    }
  }
  Fixture f;
  // The `true` before the identity asks for the mip chain, without which derive_fit would refuse
  // the slot.
  ASSERT_TRUE(
      f.r->upload_slot(0, pixels, kW, kH, {}, false, 1.0f, true, {7, 1, FitMode::Original}));
  const auto derived = f.r->derive_fit(true, 0, 1, 1920, 1080, 3, 0, fit_id(7));
  ASSERT_TRUE(derived);
  EXPECT_EQ(*derived, (DerivedFit{std::uint64_t(kTw) * kTh * 4, kTw, kTh}));
  const auto slot = f.r->ring_slot(1);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->identity, fit_id(7));
  EXPECT_EQ(slot->texture.label(), "derive-fit");
  EXPECT_EQ(slot->texture.format(), platform::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(slot->texture.mip_level_count(), 1u);
  EXPECT_FALSE(f.r->display_source()) << "the display is not touched";
  auto gpu = platform::read_texture_level(f.r->device(), slot->texture);
  ASSERT_TRUE(gpu) << gpu.error().text;

  // The reference at a lattice of output pixels, straight from level 0.
  double total = 0, worst = 0;
  std::size_t count = 0;
  // The steps of 29 and 37 give 38 rows and 39 columns, so 1482 pixels with three channels each
  // are compared. Evaluating every pixel with the two-dimensional sum below would take far longer.
  for (std::uint32_t j = 0; j < kTh; j += 29) {
    const auto wy = cpu_weights(kH, kTh, j);
    for (std::uint32_t i = 0; i < kTw; i += 37) {
      const auto wx = cpu_weights(kW, kTw, i);
      for (int c = 0; c < 3; ++c) {
        double acc = 0;
        for (const auto& [y, vy] : wy) {
          for (const auto& [x, vx] : wx) {
            // The product of the two axis weights makes this a direct two-dimensional filter.
            // Bytes are decoded before the sum and encoded again after it, as averaging the sRGB
            // codes themselves would give darker results.
            acc += vy * vx * srgb_to_linear(pixels[(std::size_t(y) * kW + x) * 4 + c] / 255.0);
          }
        }
        const double expected = linear_to_srgb(acc) * 255;
        const double got = (*gpu)[(std::size_t(j) * kTw + i) * 4 + c];
        const double error = std::abs(got - expected);
        total += error;
        worst = std::max(worst, error);
        ++count;
      }
      // The source is opaque throughout and the weights are normalised, so alpha has to come out
      // as exactly 255.
      EXPECT_EQ((*gpu)[(std::size_t(j) * kTw + i) * 4 + 3], 255);
    }
  }
  // Stated error: within 2 code values everywhere, half a code value on average.
  EXPECT_LE(worst, 2.0);
  // The mean catches a small shift over the whole picture that the limit on the worst sample would
  // let through.
  EXPECT_LE(total / count, 0.5);
}

// One NaN or infinity inside a filter's reach would spread to every output pixel whose taps
// include it, so the input is strewn with them.
TEST(DeriveFit, NonFiniteHalfFloatsGiveFinitePixels) {
  constexpr std::uint32_t kW = 64, kH = 64;
  std::vector<float> values(kW * kH * 4, 0.5f);
  for (std::size_t i = 0; i < values.size(); i += 4) values[i + 3] = 1.0f;
  const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f};
  // The stride 97 is odd and the array has 16,384 entries, so the 400 writes hit different places.
  // As 97 leaves 1 when divided by 4, each special stays in one channel: NaN in red, the
  // infinities in green and blue, 1e30 in alpha. The largest finite half float is 65504, far below
  // 1e30.
  for (std::size_t i = 0; i < 400; ++i) values[(i * 97) % values.size()] = specials[i % 4];
  Fixture f;
  ASSERT_TRUE(f.r->upload_slot(0, test::half_bytes(values), kW, kH, {}, true, 4.0f, true, {}));
  const auto derived = f.r->derive_fit(true, 0, 2, 20, 20, 3, 0, fit_id(1));
  ASSERT_TRUE(derived);
  EXPECT_EQ(*derived, (DerivedFit{20 * 20 * 8, 20, 20}));
  const auto slot = f.r->ring_slot(2);
  EXPECT_EQ(slot->texture.format(), platform::TextureFormat::Rgba16Float);
  // The derived slot takes over the peak given at upload; it is not measured again from the
  // filtered pixels.
  EXPECT_EQ(slot->peak, 4.0f);
  EXPECT_TRUE(slot->is_f16);
  for (float v : test::read_rgba16f(f.r->device(), slot->texture)) {
    ASSERT_TRUE(std::isfinite(v)) << v;
  }
}

TEST(DeriveFit, TransparentRegionsStayEmptyAndOpaqueOnesKeepTheirColour) {
  // Left half transparent red, right half opaque blue: far from the edge the halves keep colour
  // 0 / alpha 0 and pure blue.
  constexpr std::uint32_t kW = 256, kH = 64;
  // The vector starts at zero, so the left half, where only red is written, has alpha 0.
  std::vector<std::uint8_t> pixels(kW * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = &pixels[(y * kW + x) * 4];
      if (x < kW / 2) {
        p[0] = 255;
      } else {
        p[2] = 255;
        p[3] = 255;
      }
    }
  }
  Fixture f;
  ASSERT_TRUE(f.r->upload_slot(0, pixels, kW, kH, {}, false, 1.0f, true, {}));
  // 256 x 64 fitted into 100 x 100 becomes 100 x 25, which is why row 10 exists below and the edge
  // between the halves falls at column 50.
  ASSERT_TRUE(f.r->derive_fit(true, 0, 1, 100, 100, 3, 0, fit_id(0)));
  auto texels = platform::read_texture_level(f.r->device(), f.r->ring_slot(1)->texture);
  ASSERT_TRUE(texels);
  const std::uint32_t tw = f.r->ring_slot(1)->width;
  ASSERT_EQ(tw, 100u);
  // Column 5 lies deep in the transparent half. Its source texels hold red 255 with alpha 0, and
  // the expected four zeros show that hidden colour does not survive the filter.
  const std::uint8_t* clear = &(*texels)[(10 * tw + 5) * 4];
  EXPECT_EQ(std::vector<std::uint8_t>(clear, clear + 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // Column 95 is the matching place in the opaque half; any red or loss of alpha here would have
  // leaked across the edge.
  const std::uint8_t* blue = &(*texels)[(10 * tw + 95) * 4];
  EXPECT_EQ(std::vector<std::uint8_t>(blue, blue + 4), (std::vector<std::uint8_t>{0, 0, 255, 255}));
}

TEST(DeriveFit, FromTheHeldTextureAndShownByPresentSlot) {
  Fixture f;
  ASSERT_TRUE(f.r->upload_slot(0, solid_pixels(64, 64, {255, 0, 0, 255}), 64, 64, {}, false, 1.0f,
                               true, {5, 1, FitMode::Original}));
  // Only a slot that is on display passes into the held picture at the reset, so it has to be
  // presented first.
  ASSERT_TRUE(f.r->present_slot(0, {5, 1, FitMode::Original}));
  f.r->reset_ring(4);  // the full-resolution picture is now held
  // With `from_ring` false the source index 0 is not looked up; slot 0 is empty after the reset.
  const auto derived = f.r->derive_fit(false, 0, 3, 16, 16, 3, 0, fit_id(5));
  ASSERT_TRUE(derived);
  EXPECT_EQ(derived->width, 16u);
  // The derived slot is presented under the identity passed to derive_fit, as any uploaded slot
  // would be.
  ASSERT_TRUE(f.r->present_slot(3, fit_id(5)));
  EXPECT_EQ(test::pixel_at(test::render_frame(*f.r), 32, 16, 16),
            (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

// Slot 0 is a usable source, slot 1 has no mip chain, slot 2 has a parametric curve, and slot 3 is
// a derived image that doubles as the target to be left alone.
TEST(DeriveFit, Refusals) {
  Fixture f;
  const auto pixels = solid_pixels(64, 32, {10, 20, 30, 255});
  ASSERT_TRUE(f.r->upload_slot(0, pixels, 64, 32, {}, false, 1.0f, true, {}));
  ASSERT_TRUE(f.r->upload_slot(1, pixels, 64, 32, {}, false, 1.0f, false, {}));
  decode::ColourTransform curve;
  curve.needs_conversion = true;
  curve.trc = {2.2f, 1, 0, 0, 0, 0, 0};
  ASSERT_TRUE(f.r->upload_slot(2, pixels, 64, 32, curve, false, 1.0f, true, {}));
  ASSERT_TRUE(f.r->derive_fit(true, 0, 3, 16, 16, 3, 0, fit_id(0)));
  // Holding the pointer lets the later comparisons tell whether the slot object itself was
  // replaced, not just whether its contents look alike.
  const auto derived_slot = f.r->ring_slot(3);

  struct Case {
    const char* name;
    bool from_ring;
    std::size_t source, target;
    std::uint32_t vw, vh;
  };
  // Each row breaks one condition and keeps the other arguments valid, so a row that stops being
  // refused points at its own check. The last row works because nothing has been presented, so
  // nothing is held.
  const Case cases[] = {
      {"target beyond the ring", true, 0, 4, 16, 16},
      {"empty viewport", true, 0, 3, 0, 16},
      {"source is the target", true, 0, 0, 16, 16},
      {"source beyond the ring", true, 9, 3, 16, 16},
      {"no mip chain", true, 1, 3, 16, 16},
      {"a parametric curve", true, 2, 3, 16, 16},
      {"a derived slot as source", true, 3, 1, 16, 16},
      {"no held texture", false, 0, 3, 16, 16},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(f.r->derive_fit(c.from_ring, c.source, c.target, c.vw, c.vh, 3, 0, fit_id(9)))
        << c.name;
    // These refusals are an ordinary outcome for the caller, so they must print nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
  }
  EXPECT_EQ(f.r->ring_slot(3), derived_slot) << "a refusal leaves the target as it was";

  // Lobe counts from a garbage setting fail with a line and leave the target alone too.
  for (std::uint32_t lobes : {0u, 4'000'000'000u}) {
    ::testing::internal::CaptureStderr();
    // The lobe count is not examined by derive_fit itself. It passes the silent checks and fails
    // inside the resampling, which is the path that prints.
    EXPECT_FALSE(f.r->derive_fit(true, 0, 3, 16, 16, lobes, 0, fit_id(9)));
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("[rk-render] derive_fit(0 -> 3) failed"),
        std::string::npos);
  }
  EXPECT_EQ(f.r->ring_slot(3), derived_slot);

  // A picture shrunk to the device limit is refused as a source.
  test::OffscreenRenderer small =
      test::offscreen_renderer({.surface = {platform::TextureFormat::Rgba8Unorm, 8, 8}},
                               test::solid_image(2, 2), {.label = "small", .limits = {32, 0}});
  // The limit of 32 is below the picture's width of 64, so the upload has to shrink it.
  small->reset_ring(2);
  ASSERT_TRUE(small->upload_slot(0, pixels, 64, 32, {}, false, 1.0f, true, {}));
  ASSERT_TRUE(small->ring_slot(0)->shrunk);
  // The slot was uploaded with mips requested and has no curve, so being shrunk is what rules it
  // out.
  EXPECT_FALSE(small->derive_fit(true, 0, 1, 8, 8, 3, 0, fit_id(0)));
}

}  // namespace
}  // namespace rk::render
