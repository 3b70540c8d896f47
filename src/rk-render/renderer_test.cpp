// The Renderer's state and small operations, and its image uploads: slots, the reusable single
// texture, refusals with their lines, the present record.
#include "rk-render/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rk-render/render_test_support.h"

namespace rk::render {
namespace {

using platform::TextureFormat;
using rk::testing::make_test_device;
using test::solid_image;

std::unique_ptr<Renderer> make_renderer(
    platform::GpuDeviceDescriptor descriptor = {.label = "rk-render"},
    RendererSetup setup = {.surface = {TextureFormat::Rgba8Unorm, 64, 48}},
    decode::DecodedImage startup = solid_image(8, 6)) {
  auto renderer = Renderer::create(make_test_device(descriptor), setup, startup);
  EXPECT_TRUE(renderer) << renderer.error().text;
  return std::move(*renderer);
}

std::vector<std::uint8_t> rgba(std::uint32_t w, std::uint32_t h) {
  return std::vector<std::uint8_t>(std::size_t(w) * h * 4, 200);
}

TEST(Renderer, StartsWithTheStartupImageAsTheSinglePicture) {
  decode::DecodedImage startup = solid_image(8, 6);
  startup.peak = 3.0f;
  auto r = make_renderer({.label = "rk-render"}, {.surface = {TextureFormat::Rgba8Unorm, 64, 48}},
                         startup);
  EXPECT_EQ(r->image_size(), (std::pair<std::uint32_t, std::uint32_t>{8, 6}));
  EXPECT_EQ(r->surface_size(), (std::pair<std::uint32_t, std::uint32_t>{64, 48}));
  EXPECT_TRUE(r->single_bind_group());
  EXPECT_FALSE(r->single_texture());
  EXPECT_EQ(r->ring_capacity(), 0u);
  EXPECT_FALSE(r->display_source());
  EXPECT_FALSE(r->held());
  EXPECT_FALSE(r->blank());
  EXPECT_FALSE(r->planar_active());
  EXPECT_EQ(r->background(), (std::array<std::uint8_t, 3>{10, 10, 12}));
  EXPECT_EQ(r->toolbar_inset(), 0u);
  EXPECT_EQ(r->present_record().params, (std::array<float, 4>{3, 0, 0, 0}));
  EXPECT_TRUE(r->supports_p010());
  EXPECT_EQ(r->hdr_output(), std::nullopt);
  EXPECT_EQ(r->view(), ViewTransform{});
  // An 8 x 6 picture fitted into 64 x 48 fills it.
  EXPECT_FLOAT_EQ(r->image_quad_vertices()[0], -1.0f);
  EXPECT_FLOAT_EQ(r->image_quad_vertices()[1], 1.0f);
}

TEST(Renderer, UploadSlotRefusesBeyondTheCapacityWithItsLine) {
  auto r = make_renderer();
  r->reset_ring(4);
  const auto pixels = rgba(16, 8);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(r->upload_slot(4, pixels, 16, 8, {}, false, 1.0f, true, {1, 1, FitMode::Fit}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[rk-render] upload_slot refused: slot 4 >= ring capacity 4\n");
  EXPECT_FALSE(r->ring_slot(4));

  ASSERT_TRUE(r->upload_slot(3, pixels, 16, 8, {}, false, 2.0f, true, {7, 2, FitMode::Original}));
  const auto slot = r->ring_slot(3);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->identity, (SlotIdentity{7, 2, FitMode::Original}));
  EXPECT_EQ(slot->width, 16u);
  EXPECT_EQ(slot->peak, 2.0f);
  EXPECT_EQ(slot->texture.mip_level_count(), 5u);
  EXPECT_EQ(slot->texture.label(), "image");
  EXPECT_FALSE(slot->is_f16);
  // The display is not touched.
  EXPECT_FALSE(r->display_source());
  EXPECT_EQ(r->image_size(), (std::pair<std::uint32_t, std::uint32_t>{8, 6}));

  // A source too short for its size is refused before any copy.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(r->upload_slot(0, pixels, 16, 9, {}, false, 1.0f, false, {}));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[rk-render] upload_slot refused"),
            std::string::npos);
  EXPECT_FALSE(r->ring_slot(0));
}

TEST(Renderer, ASlotBeyondTheDeviceLimitKeepsItsRequestedSize) {
  auto r = make_renderer({.label = "small", .limits = {64, 0}});
  r->reset_ring(2);
  ASSERT_TRUE(r->upload_slot(0, rgba(100, 20), 100, 20, {}, false, 1.0f, false, {}));
  const auto slot = r->ring_slot(0);
  EXPECT_TRUE(slot->shrunk);
  EXPECT_EQ(slot->texture.width(), 64u);
  EXPECT_EQ(slot->texture.height(), 12u);
  EXPECT_EQ(slot->width, 100u);
  EXPECT_EQ(slot->height, 20u);

  r->upload_image(rgba(100, 20), 100, 20, {}, false, 1.0f);
  EXPECT_EQ(r->image_size(), (std::pair<std::uint32_t, std::uint32_t>{100, 20}));
  EXPECT_EQ(r->single_texture()->texture.width(), 64u);
}

TEST(Renderer, SameSizedSingleImagesReuseOneTexture) {
  auto r = make_renderer();
  r->upload_image(rgba(20, 10), 20, 10, {}, false, 1.0f);
  ASSERT_TRUE(r->single_texture());
  const platform::GpuTexture first = r->single_texture()->texture;
  EXPECT_EQ(first.label(), "image-reuse");
  EXPECT_EQ(r->single_bind_group(), r->single_texture()->bind_group);

  r->upload_image(rgba(20, 10), 20, 10, {}, false, 1.0f);
  EXPECT_EQ(r->single_texture()->texture, first);

  // Half floats of the same size need another format: a new texture.
  const std::vector<std::uint8_t> halves(20 * 10 * 8);
  r->upload_image(halves, 20, 10, {}, true, 1.0f);
  EXPECT_NE(r->single_texture()->texture, first);
  EXPECT_EQ(r->single_texture()->texture.format(), TextureFormat::Rgba16Float);
  const platform::GpuTexture second = r->single_texture()->texture;
  r->upload_image(rgba(21, 10), 21, 10, {}, false, 1.0f);
  EXPECT_NE(r->single_texture()->texture, second);
}

// A slot's occupant that nothing else holds gives its texture to the next picture of its shape;
// one that is also held elsewhere (the stash, the picture kept on screen over a ring rebuild)
// keeps its own, and the slot gets a new texture. Read back, each frame shows the picture its
// slot was last given.
TEST(Renderer, ASlotReusesTheTextureOfAnOccupantNothingElseHolds) {
  auto r = test::offscreen_renderer(16, 8);
  r->reset_ring(2);
  const SlotIdentity first{1, 1, FitMode::Fit}, second{2, 1, FitMode::Fit};
  const SlotIdentity third{3, 1, FitMode::Fit};
  auto upload = [&](std::size_t slot, std::uint32_t w, std::array<std::uint8_t, 4> colour,
                    bool mips, const SlotIdentity& identity) {
    return r->upload_slot(slot, test::solid_pixels(w, 8, colour), w, 8, {}, false, 1.0f, mips,
                          identity);
  };
  auto centre = [&] { return test::pixel_at(test::render_frame(*r), 16, 8, 4); };
  using Rgba = std::array<std::uint8_t, 4>;

  ASSERT_TRUE(upload(0, 16, {200, 0, 0, 255}, false, first));
  const platform::GpuTexture texture = r->ring_slot(0)->texture;
  ASSERT_TRUE(upload(0, 16, {0, 200, 0, 255}, false, second));
  EXPECT_EQ(r->ring_slot(0)->texture, texture) << "the released occupant's texture was not reused";
  ASSERT_TRUE(r->present_slot(0, second));
  EXPECT_EQ(centre(), (Rgba{0, 200, 0, 255}));

  // Held elsewhere: the next picture of the slot gets a texture of its own, and the held one
  // keeps its pixels.
  const std::shared_ptr<SlotTexture> kept = r->ring_slot(0);
  ASSERT_TRUE(upload(0, 16, {0, 0, 200, 255}, false, third));
  EXPECT_NE(r->ring_slot(0)->texture, texture);
  ASSERT_TRUE(r->present_slot(0, third));
  EXPECT_EQ(centre(), (Rgba{0, 0, 200, 255}));
  r->reset_ring(2);  // the picture on screen is held now
  ASSERT_TRUE(upload(0, 16, {9, 9, 9, 255}, false, first));
  ASSERT_TRUE(upload(1, 16, {9, 9, 9, 255}, false, second));
  EXPECT_EQ(centre(), (Rgba{0, 0, 200, 255})) << "the held picture changed";
  EXPECT_EQ(kept->texture, texture);

  // Another shape never takes it: another size, or a mip chain where there was none.
  const platform::GpuTexture one_level = r->ring_slot(1)->texture;
  ASSERT_TRUE(upload(1, 8, {9, 9, 9, 255}, false, third));
  EXPECT_EQ(r->ring_slot(1)->texture.width(), 8u);
  ASSERT_TRUE(upload(1, 8, {9, 9, 9, 255}, true, first));
  EXPECT_GT(r->ring_slot(1)->texture.mip_level_count(), 1u);
  EXPECT_NE(r->ring_slot(1)->texture, one_level);
}

TEST(Renderer, UploadImageShowsTheSinglePicture) {
  auto r = make_renderer();
  r->reset_ring(3);
  r->show_blank();
  ASSERT_TRUE(r->blank());
  r->upload_image(rgba(32, 16), 32, 16, {}, false, 4.0f);
  EXPECT_FALSE(r->blank());
  EXPECT_FALSE(r->planar_active());
  EXPECT_FALSE(r->held());
  EXPECT_FALSE(r->display_source());
  EXPECT_EQ(r->image_size(), (std::pair<std::uint32_t, std::uint32_t>{32, 16}));
  EXPECT_EQ(r->present_record().params[0], 4.0f);
  // 32 x 16 fitted into 64 x 48 is 64 x 32 from row 8: clip y from 2/3 to -2/3.
  EXPECT_NEAR(r->image_quad_vertices()[1], 2.0f / 3, 1e-6);
  EXPECT_NEAR(r->image_quad_vertices()[9], -2.0f / 3, 1e-6);

  // The white point is max(peak, 1); a NaN peak counts as 1.
  for (float peak : {0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    r->upload_image(rgba(32, 16), 32, 16, {}, false, peak);
    EXPECT_EQ(r->present_record().params[0], 1.0f) << peak;
  }
  // A refused image changes nothing.
  ::testing::internal::CaptureStderr();
  r->upload_image(rgba(2, 2), 32, 16, {}, false, 9.0f);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[rk-render] upload_image refused"),
            std::string::npos);
  EXPECT_EQ(r->present_record().params[0], 1.0f);
}

TEST(Renderer, ShowBlankKeepsTheRingAndTheSinglePicture) {
  auto r = make_renderer();
  r->reset_ring(2);
  ASSERT_TRUE(r->upload_slot(1, rgba(4, 4), 4, 4, {}, false, 1.0f, false, {}));
  const auto single = r->single_bind_group();
  r->show_blank();
  EXPECT_TRUE(r->blank());
  EXPECT_FALSE(r->display_source());
  EXPECT_TRUE(r->ring_slot(1));
  EXPECT_EQ(r->single_bind_group(), single);

  r->reset_ring(5);
  EXPECT_EQ(r->ring_capacity(), 5u);
  EXPECT_FALSE(r->ring_slot(1)) << "a new ring starts empty";
  r->reset_ring(0);
  EXPECT_EQ(r->ring_capacity(), 0u);
}

TEST(Renderer, TheToolbarInsetMovesThePictureAtTheNextPlacement) {
  auto r = make_renderer();
  const QuadVertices before = r->image_quad_vertices();
  r->set_toolbar_inset(8);
  EXPECT_EQ(r->image_quad_vertices(), before) << "storing the inset places nothing";
  r->set_view_transform(ViewTransform{});
  // 8 x 6 into 64 x 40 below an 8-pixel band: 53.33 x 40 from row 8.
  EXPECT_NEAR(r->image_quad_vertices()[1], 1 - 2 * 8.0f / 48, 1e-6);
  EXPECT_NEAR(r->image_quad_vertices()[0], 2 * (64 - 53.333f) / 2 / 64 - 1, 1e-4);
}

TEST(Renderer, EdrHeadroomIsAtLeastOne) {
  auto r = make_renderer();
  for (float h : {0.5f, std::numeric_limits<float>::quiet_NaN()}) {
    r->set_edr_headroom(h);
    EXPECT_EQ(r->edr_headroom(), 1.0f);
  }
  r->set_edr_headroom(3.0f);
  EXPECT_EQ(r->present_record().params, (std::array<float, 4>{1, 3, 0, 0}));
}

TEST(Renderer, AnHdrSurfaceScalesSdrContentAndReportsTheOutput) {
  auto r = make_renderer({.label = "hdr"}, {.surface = {TextureFormat::Rgba16Float, 64, 48},
                                            .hdr_surface = true,
                                            .hdr_detected = true,
                                            .sdr_white_nits = 200});
  EXPECT_EQ(r->hdr_output(), std::optional<bool>(true));
  EXPECT_FLOAT_EQ(r->sdr_white_scale(), 2.5f);
  r->upload_image(rgba(4, 4), 4, 4, {}, false, 1.0f);
  EXPECT_EQ(r->present_record().params[2], 1.0f);

  auto detected_only =
      make_renderer({.label = "sdr"}, {.surface = {TextureFormat::Rgba8Unorm, 8, 8},
                                       .hdr_surface = false,
                                       .hdr_detected = true,
                                       .sdr_white_nits = 200});
  EXPECT_EQ(detected_only->hdr_output(), std::nullopt);
}

}  // namespace
}  // namespace rk::render
