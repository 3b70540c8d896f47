// The CPU's first frame against the renderer's own first frame of the same picture: the window
// shows one and then the other, so they must agree pixel for pixel within rounding.
#include "rk-render/cpu_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "rk-render/render_test_support.h"
#include "rk-render/renderer.h"

namespace rk::render {
namespace {

// Smooth ramps, a hard edge and fine stripes, so that both the placement and the filtering
// show; the lower right quarter is see-through when `alpha`.
decode::DecodedImage test_picture(std::uint32_t width, std::uint32_t height, bool alpha) {
  decode::DecodedImage image = test::solid_image(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 4];
      p[0] = std::uint8_t(x * 255 / std::max(width - 1, 1u));
      p[1] = std::uint8_t(y * 255 / std::max(height - 1, 1u));
      p[2] = x < width / 3 ? 20 : ((x / 2 + y) % 2 ? 230 : 40);
      p[3] = alpha && x >= width / 2 && y >= height / 2 ? std::uint8_t(x * 7 % 256) : 255;
    }
  }
  return image;
}

TEST(CpuFrame, MatchesTheRenderersFirstFrame) {
  ASSERT_TRUE(rk::testing::gpu_context_ready());
  struct Case {
    const char* name;
    std::uint32_t picture_width, picture_height, surface_width, surface_height, toolbar_inset;
    bool alpha;
    ViewTransform view;
  };
  const Case cases[] = {
      {"a photo a little larger than the band", 240, 160, 256, 180, 28, false, {}},
      {"a small picture enlarged to fit", 37, 23, 200, 150, 0, false, {}},
      {"a tall picture between side bars", 60, 150, 220, 140, 12, false, {}},
      {"a see-through picture over the letterbox", 120, 90, 160, 130, 0, true, {}},
      // The launch's picture, decoded into the band's box: one texel a pixel.
      {"a picture the band's height, one texel a pixel", 150, 120, 160, 120, 0, false, {}},
      {"a see-through picture one texel a pixel", 150, 102, 160, 120, 18, true, {}},
      {"one to one, zoomed and panned", 90, 70, 160, 120, 10, false,
       {.pan_x = 7.5f, .pan_y = -3.0f, .zoom = 1.7f, .scale_mode = ScaleMode::Original}},
  };
  const std::array<std::uint8_t, 3> background = {40, 44, 52};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const decode::DecodedImage picture = test_picture(c.picture_width, c.picture_height, c.alpha);
    test::OffscreenRenderer r = test::offscreen_renderer(
        {.surface = {platform::TextureFormat::Rgba8Unorm, c.surface_width, c.surface_height}},
        picture);
    r->set_background(background[0], background[1], background[2]);
    r->set_toolbar_inset(c.toolbar_inset);
    r->set_view_transform(c.view);
    const std::vector<std::uint8_t> gpu = test::render_frame(*r);
    const auto cpu = draw_cpu_frame(picture, c.view, c.surface_width, c.surface_height,
                                    c.toolbar_inset, background);
    ASSERT_TRUE(cpu);
    ASSERT_EQ(cpu->width, c.surface_width);
    ASSERT_EQ(cpu->height, c.surface_height);
    ASSERT_EQ(gpu.size(), cpu->rgba.size());
    int worst = 0;
    double total = 0;
    for (std::size_t i = 0; i < gpu.size(); ++i) {
      if (i % 4 == 3) {
        ASSERT_EQ(cpu->rgba[i], 255);
        continue;
      }
      const int difference = std::abs(int(gpu[i]) - int(cpu->rgba[i]));
      total += difference;
      if (difference > worst) {
        worst = difference;
        SCOPED_TRACE(::testing::Message() << "pixel " << (i / 4) % c.surface_width << ","
                                          << (i / 4) / c.surface_width);
        EXPECT_LE(difference, 2) << "gpu " << int(gpu[i]) << " cpu " << int(cpu->rgba[i]);
      }
    }
    EXPECT_LT(total / double(gpu.size() / 4 * 3), 0.25) << "mean difference per channel";
  }
}

// What only the GPU path does gets no CPU frame: the renderer's first frame is then the first.
TEST(CpuFrame, PicturesThatNeedTheGpuGetNone) {
  decode::DecodedImage plain = test::solid_image(8, 8);
  EXPECT_TRUE(draw_cpu_frame(plain, {}, 16, 16, 0, {0, 0, 0}));
  decode::DecodedImage converted = plain;
  converted.colour.needs_conversion = true;
  decode::DecodedImage half_floats = test::solid_image(8, 4);
  half_floats.width = 4;
  half_floats.pixel_format = decode::PixelFormat::Rgba16F;
  decode::DecodedImage short_buffer = plain;
  short_buffer.pixels.resize(8 * 4 * 4);
  EXPECT_FALSE(draw_cpu_frame(converted, {}, 16, 16, 0, {0, 0, 0})) << "a colour conversion";
  EXPECT_FALSE(draw_cpu_frame(half_floats, {}, 16, 16, 0, {0, 0, 0})) << "half floats";
  EXPECT_FALSE(draw_cpu_frame(plain, {.rotation = 1}, 16, 16, 0, {0, 0, 0})) << "a turned view";
  EXPECT_FALSE(draw_cpu_frame(short_buffer, {}, 16, 16, 0, {0, 0, 0})) << "too few pixels";
  EXPECT_FALSE(draw_cpu_frame(plain, {}, 0, 16, 0, {0, 0, 0})) << "an empty window";
}

}  // namespace
}  // namespace rk::render
