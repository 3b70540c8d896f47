// HUD and UI layers drawn by real frames: where they land, how they blend, their order, and how
// they follow a resize.
#include <gtest/gtest.h>

#include "rk-render/render_test_support.h"
#include "rk-render/renderer.h"

namespace rk::render {
namespace {

using test::pixel_at;
using test::render_frame;
using test::solid_pixels;
using Rgba = std::array<std::uint8_t, 4>;

constexpr Rgba kBlack = {0, 0, 0, 255};
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 255};

// A renderer whose picture is blank, so that only the background and the layers show.
test::OffscreenRenderer blank_renderer(std::uint32_t w, std::uint32_t h) {
  auto r = test::offscreen_renderer(w, h);
  r->show_blank();
  return r;
}

// Every pixel whose centre lies inside `rect` has `inside`, every pixel outside it `outside`.
void expect_rect(const std::vector<std::uint8_t>& frame, std::uint32_t w, std::uint32_t h,
                 HudRect rect, Rgba inside, Rgba outside) {
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float cx = x + 0.5f, cy = y + 0.5f;
      const bool in =
          cx > rect.x && cx < rect.x + rect.width && cy > rect.y && cy < rect.y + rect.height;
      ASSERT_EQ(pixel_at(frame, w, x, y), in ? inside : outside) << x << "," << y;
    }
  }
}

TEST(HudLayersRender, AToastLandsAtItsRectangle) {
  auto r = blank_renderer(1000, 800);
  const auto pixels = solid_pixels(300, 40, kRed);
  const HudBitmap toast{pixels, 300, 40};
  r->set_toast_layer(&toast, 24);
  EXPECT_EQ(r->hud_layer(HudLayerKind::Toast)->quad.label(), "toast-vbuf");
  expect_rect(render_frame(*r), 1000, 800, {350, 736, 300, 40}, kRed, kBlack);

  // None removes it; None again changes nothing.
  r->set_toast_layer(nullptr, 24);
  r->set_toast_layer(nullptr, 24);
  EXPECT_FALSE(r->hud_layer(HudLayerKind::Toast));
  expect_rect(render_frame(*r), 1000, 800, {}, kBlack, kBlack);
}

TEST(HudLayersRender, LayersFollowAResizeTheInfoLineToo) {
  auto r = blank_renderer(64, 48);
  const auto red = solid_pixels(8, 4, kRed);
  const auto blue = solid_pixels(10, 6, kBlue);
  const HudBitmap overlay{red, 8, 4}, info{blue, 10, 6};
  r->set_overlay_layer(&overlay, 2, 6);
  r->set_info_line_layer(&info, 3, 2);
  r->resize(40, 32);
  const auto frame = render_frame(*r);
  ASSERT_EQ(r->surface().frame_texture().width(), 40u);
  // The overlay keeps 2 pixels to the right edge and 6 to the bottom; the info line is placed
  // again at its margin from the new right and bottom edges.
  EXPECT_EQ(pixel_at(frame, 40, 40 - 2 - 8, 32 - 6 - 4), kRed);
  EXPECT_EQ(pixel_at(frame, 40, 40 - 2 - 1, 32 - 6 - 1), kRed);
  EXPECT_EQ(pixel_at(frame, 40, 40 - 2, 32 - 6 - 1), kBlack);
  EXPECT_EQ(pixel_at(frame, 40, 40 - 3 - 10, 32 - 3 - 6), kBlue);
  EXPECT_EQ(pixel_at(frame, 40, 40 - 3 - 1, 32 - 3 - 1), kBlue);
  EXPECT_EQ(pixel_at(frame, 40, 40 - 3, 32 - 3 - 1), kBlack);
  EXPECT_EQ(pixel_at(frame, 40, 40 - 3 - 11, 32 - 3 - 1), kBlack);
}

TEST(HudLayersRender, SubtitlesBlendPremultipliedTheOthersStraight) {
  // A half-transparent white pixel over black: straight alpha gives linear 0.5 (sRGB 188),
  // premultiplied gives the full white the subtitle rasteriser meant.
  auto r = blank_renderer(8, 4);
  const auto half_white = solid_pixels(4, 4, {255, 255, 255, 128});
  const HudBitmap bitmap{half_white, 4, 4};
  r->set_tree_layer(&bitmap, 0);
  r->set_subtitle_layer(&bitmap, 4, 0);
  const auto frame = render_frame(*r);
  EXPECT_NEAR(pixel_at(frame, 8, 1, 1)[0], 188, 1);
  EXPECT_EQ(pixel_at(frame, 8, 5, 1)[0], 255);
}

TEST(HudLayersRender, TheOrderIsFixedAndTheUiOverlayIsOnTop) {
  auto r = blank_renderer(8, 8);
  const auto red = solid_pixels(8, 8, kRed);
  const auto blue = solid_pixels(8, 8, kBlue);
  const HudBitmap pie{red, 8, 8}, subtitle{blue, 8, 8};
  // Set in the reverse order: the pie is still drawn over the subtitle.
  r->set_pie_layer(&pie, 0);
  r->set_subtitle_layer(&subtitle, 0, 0);
  EXPECT_EQ(pixel_at(render_frame(*r), 8, 4, 4), kRed);

  // The UI texture: premultiplied RGBA8 in sRGB encoding, left half opaque green, right half
  // empty.
  auto ui = r->device().create_texture(
      {.label = "ui",
       .width = 8,
       .height = 8,
       .format = platform::TextureFormat::Rgba8UnormSrgb,
       .usage = platform::TextureUsage::CopyDst | platform::TextureUsage::TextureBinding});
  ASSERT_TRUE(ui);
  std::vector<std::uint8_t> texels(8 * 8 * 4, 0);
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 4; ++x) {
      texels[(y * 8 + x) * 4 + 1] = 255;
      texels[(y * 8 + x) * 4 + 3] = 255;
    }
  }
  ASSERT_TRUE(r->upload_ring().upload(r->device(), *ui, texels, 8, 8));
  r->set_ui_texture(&*ui);
  const auto frame = render_frame(*r);
  EXPECT_EQ(pixel_at(frame, 8, 1, 4), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel_at(frame, 8, 6, 4), kRed);
  // Handed again each pass: the layer keeps what samples it, and shows the texture's new content.
  const platform::GpuBindGroup group = r->ui_layer()->bind_group;
  std::fill(texels.begin(), texels.end(), 0);
  for (std::size_t y = 0; y < 8; ++y) {
    texels[(y * 8 + 1) * 4 + 2] = 255;
    texels[(y * 8 + 1) * 4 + 3] = 255;
  }
  ASSERT_TRUE(r->upload_ring().upload(r->device(), *ui, texels, 8, 8));
  r->set_ui_texture(&*ui);
  EXPECT_TRUE(r->ui_layer()->bind_group == group);
  EXPECT_EQ(pixel_at(render_frame(*r), 8, 1, 4), kBlue);
  auto other = r->device().create_texture(
      {.label = "ui 2",
       .width = 8,
       .height = 8,
       .format = platform::TextureFormat::Rgba8UnormSrgb,
       .usage = platform::TextureUsage::CopyDst | platform::TextureUsage::TextureBinding});
  ASSERT_TRUE(other);
  r->set_ui_texture(&*other);
  EXPECT_FALSE(r->ui_layer()->bind_group == group) << "a new texture is sampled anew";
  r->set_ui_texture(nullptr);
  EXPECT_EQ(pixel_at(render_frame(*r), 8, 1, 4), kRed);
}

TEST(HudLayersRender, ALayerOverThePictureAndARefusedBitmap) {
  auto r = test::offscreen_renderer(8, 8);
  r->upload_image(solid_pixels(8, 8, kBlue), 8, 8, {}, false, 1.0f);
  const auto red = solid_pixels(2, 2, kRed);
  const HudBitmap tree{red, 2, 2};
  r->set_tree_layer(&tree, 1);
  auto frame = render_frame(*r);
  EXPECT_EQ(pixel_at(frame, 8, 1, 1), kRed);
  EXPECT_EQ(pixel_at(frame, 8, 4, 4), kBlue);

  // A bitmap shorter than its size is refused and the layer stays as it was.
  const HudBitmap short_bitmap{red, 4, 4};
  ::testing::internal::CaptureStderr();
  r->set_tree_layer(&short_bitmap, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[rk-render] set_tree_layer refused: 16 bytes for a 4 x 4 bitmap\n");
  EXPECT_EQ(r->hud_layer(HudLayerKind::Tree)->width, 2u);
}

TEST(HudLayersRender, HudLayersSitAtTheSdrWhiteLevelOnAnHdrSurface) {
  auto r = test::offscreen_renderer({.surface = {platform::TextureFormat::Rgba16Float, 4, 4},
                                     .hdr_surface = true,
                                     .hdr_detected = true,
                                     .sdr_white_nits = 200});
  r->show_blank();
  const auto white = solid_pixels(4, 4, {255, 255, 255, 255});
  const HudBitmap bitmap{white, 4, 4};
  r->set_overlay_layer(&bitmap, 0, 0);
  ASSERT_TRUE(r->render());
  auto bytes = test::frame_bytes(*r);
  std::uint16_t h;
  std::memcpy(&h, bytes.data(), 2);
  EXPECT_FLOAT_EQ(rk::testing::half_to_float(h), 2.5f);
}

}  // namespace
}  // namespace rk::render
