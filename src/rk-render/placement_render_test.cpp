// A quadrant picture uploaded through the Renderer and drawn by the scene pass lands where the
// placement rules put it: fit, fill, 1:1, zoom, pan, every rotation, below the toolbar band.
#include <gtest/gtest.h>

#include <cmath>

#include "rk-render/frame_passes.h"
#include "rk-render/render_test_support.h"
#include "rk-render/renderer.h"

namespace rk::render {
namespace {

using platform::TextureFormat;
using Rgb = std::array<float, 3>;

// Quadrants top-left red, top-right green, bottom-left blue, bottom-right white.
constexpr Rgb kQuadrant[2][2] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 1, 1}}};
constexpr Rgb kBackground = {0, 0, 0};

std::vector<std::uint8_t> quadrant_picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgb& c = kQuadrant[y >= h / 2][x >= w / 2];
      std::uint8_t* p = &pixels[(std::size_t(y) * w + x) * 4];
      for (int i = 0; i < 3; ++i) p[i] = std::uint8_t(c[i] * 255);
      p[3] = 255;
    }
  }
  return pixels;
}

struct Rect {
  float x, y, w, h;
};

// Draws the renderer's Single picture into a fresh scene target of the surface size.
std::vector<float> draw(Renderer& r) {
  const auto [w, h] = r.surface_size();
  auto target = test::render_target(r.device(), w, h);
  auto encoder = r.device().create_command_encoder("present");
  encode_scene_pass(encoder, *target.create_view(), r.scene_pipelines().scene,
                    r.single_bind_group(), r.image_quad(), r.quad_indices(),
                    letterbox_colour(r.background()));
  auto commands = encoder.finish();
  EXPECT_TRUE(commands);
  EXPECT_TRUE(r.queue().submit(std::move(*commands)));
  return test::read_rgba16f(r.device(), target);
}

// Every pixel well inside `rect` shows the picture quadrant its corner mapping names; every
// pixel well outside shows the background. `uv` are the corner coordinates top-left, top-right,
// bottom-left of the rectangle.
void expect_picture_at(const std::vector<float>& frame, std::uint32_t width, std::uint32_t height,
                       Rect rect, std::array<std::array<float, 2>, 3> uv) {
  int checked_inside = 0, checked_outside = 0;
  for (std::uint32_t py = 0; py < height; ++py) {
    for (std::uint32_t px = 0; px < width; ++px) {
      const float cx = px + 0.5f, cy = py + 0.5f;
      const float s = (cx - rect.x) / rect.w, t = (cy - rect.y) / rect.h;
      const float margin_s = 1.5f / rect.w, margin_t = 1.5f / rect.h;
      Rgb expected;
      if (s < -margin_s || s > 1 + margin_s || t < -margin_t || t > 1 + margin_t) {
        expected = kBackground;
        ++checked_outside;
      } else if (s > margin_s && s < 1 - margin_s && t > margin_t && t < 1 - margin_t) {
        const float u = uv[0][0] + s * (uv[1][0] - uv[0][0]) + t * (uv[2][0] - uv[0][0]);
        const float v = uv[0][1] + s * (uv[1][1] - uv[0][1]) + t * (uv[2][1] - uv[0][1]);
        // Skip the blend across the quadrant borders.
        if (std::abs(u - 0.5f) < 2.0f / std::min(rect.w, rect.h) ||
            std::abs(v - 0.5f) < 2.0f / std::min(rect.w, rect.h)) {
          continue;
        }
        expected = kQuadrant[v > 0.5f][u > 0.5f];
        ++checked_inside;
      } else {
        continue;  // the rectangle's edge
      }
      const float* got = &frame[(std::size_t(py) * width + px) * 4];
      for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(got[c], expected[c], 0.02f) << "pixel " << px << "," << py << " channel " << c;
      }
    }
  }
  EXPECT_GT(checked_inside, 0);
  (void)checked_outside;
}

constexpr std::array<std::array<float, 2>, 3> kUpright = {{{0, 0}, {1, 0}, {0, 1}}};

TEST(PlacementRender, AQuadrantPictureLandsWhereTheViewPutsIt) {
  // The 4000 x 3000 picture in a 1000 x 1000 viewport, at a tenth of the size.
  auto renderer =
      Renderer::create(rk::testing::make_test_device(),
                       {.surface = {TextureFormat::Rgba8Unorm, 100, 100}}, test::solid_image(2, 2));
  ASSERT_TRUE(renderer) << renderer.error().text;
  Renderer& r = **renderer;
  r.set_background(0, 0, 0);
  r.upload_image(quadrant_picture(400, 300), 400, 300, {}, false, 1.0f);

  struct Case {
    const char* name;
    ViewTransform view;
    Rect rect;
    std::array<std::array<float, 2>, 3> uv;
  };
  const Case cases[] = {
      {"fit", {}, {0, 12.5f, 100, 75}, kUpright},
      {"fill", {.scale_mode = ScaleMode::Fill}, {-16.667f, 0, 133.33f, 100}, kUpright},
      {"fill, pan held at the overflow",
       {.pan_x = 100, .scale_mode = ScaleMode::Fill},
       {0, 0, 133.33f, 100},
       kUpright},
      {"original", {.scale_mode = ScaleMode::Original}, {-150, -100, 400, 300}, kUpright},
      {"fit, zoom 2, panned",
       {.pan_x = 30, .pan_y = -20, .zoom = 2},
       {-20, -45, 200, 150},
       kUpright},
      {"fit, a quarter turn", {.rotation = 1}, {12.5f, 0, 75, 100}, {{{0, 1}, {0, 0}, {1, 1}}}},
      {"fit, a half turn", {.rotation = 2}, {0, 12.5f, 100, 75}, {{{1, 1}, {0, 1}, {1, 0}}}},
      {"fit, three quarter turns",
       {.rotation = 3},
       {12.5f, 0, 75, 100},
       {{{1, 0}, {1, 1}, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.set_view_transform(c.view);
    expect_picture_at(draw(r), 100, 100, c.rect, c.uv);
  }
}

TEST(PlacementRender, ThePictureSitsBelowTheToolbarBand) {
  // Surface 1000 x 800, band 40, picture 1000 x 500, at a tenth: rows 17 to 67.
  auto renderer =
      Renderer::create(rk::testing::make_test_device(),
                       {.surface = {TextureFormat::Rgba8Unorm, 100, 80}}, test::solid_image(2, 2));
  ASSERT_TRUE(renderer);
  Renderer& r = **renderer;
  r.set_background(0, 0, 0);
  r.set_toolbar_inset(4);
  r.upload_image(quadrant_picture(100, 50), 100, 50, {}, false, 1.0f);
  expect_picture_at(draw(r), 100, 80, {0, 17, 100, 50}, kUpright);
}

TEST(PlacementRender, SdrContentReachesTheSdrWhiteLevelOnAnHdrSurface) {
  auto renderer = Renderer::create(rk::testing::make_test_device(),
                                   {.surface = {TextureFormat::Rgba16Float, 8, 8},
                                    .hdr_surface = true,
                                    .hdr_detected = true,
                                    .sdr_white_nits = 200},
                                   test::solid_image(2, 2));
  ASSERT_TRUE(renderer);
  Renderer& r = **renderer;
  r.upload_image(std::vector<std::uint8_t>(8 * 8 * 4, 255), 8, 8, {}, false, 1.0f);
  EXPECT_FLOAT_EQ(draw(r)[0], 2.5f);
  // Half floats are already scene light and are not scaled.
  r.upload_image(test::half_bytes(std::vector<float>(8 * 8 * 4, 1.0f)), 8, 8, {}, true, 1.0f);
  EXPECT_FLOAT_EQ(draw(r)[0], 1.0f);
}

}  // namespace
}  // namespace rk::render
