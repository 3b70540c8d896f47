// Surfaces on the headless device: configuration against what the surface offers, the frame
// texture, scripted acquire failures, and sRGB frames encoding what is drawn into them.
#include "rk-platform/gpu_surface.h"

#include <gtest/gtest.h>

#include "rk-platform/gpu_offscreen_surface.h"
#include "rk-platform/gpu_readback.h"
#include "support/gpu_context.h"

namespace rk::platform {
namespace {

using rk::testing::make_test_device;

// Drives a GpuSurface through an off-screen target whose offers and failures the tests control.
// Each test builds its own fixture, configures the surface, acquires a frame and then checks the
// surface, the target or the texels read back. The fixture's raw target pointer reaches the object
// the surface owns, so it is good only as long as the surface. The members depend on their order:
// the surface's initialiser writes the pointer, which must already be initialised, and the surface
// is destroyed before the device.
struct SurfaceFixture {
  GpuDevice device = make_test_device();
  OffscreenSurfaceTarget* target = nullptr;
  GpuSurface surface = [this] {
    auto owned = std::make_unique<OffscreenSurfaceTarget>(GpuSurfaceCapabilities{
        {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba16Float},
        {PresentMode::Fifo, PresentMode::Immediate},
        {CompositeAlphaMode::Opaque}});
    // Taken before the move, which leaves the unique_ptr empty.
    target = owned.get();
    return GpuSurface(std::move(owned));
  }();
};

TEST(GpuSurface, ConfigurationMustBeOffered) {
  SurfaceFixture f;
  EXPECT_FALSE(f.surface.acquire()) << "nothing to draw into before the first configure";
  EXPECT_EQ(f.surface.acquire().error(), SurfaceError::Lost);

  struct Case {
    const char* name;
    GpuSurfaceConfiguration configuration;
  };
  // Each case breaks one condition; fields left out keep their defaults (Rgba8Unorm, Fifo,
  // Opaque), which the fixture offers. The empty size passes the surface's own checks and is
  // refused by create_texture.
  const Case refused[] = {
      {"format", {.format = TextureFormat::R8Unorm, .width = 8, .height = 8}},
      {"present mode", {.width = 8, .height = 8, .present_mode = PresentMode::Mailbox}},
      {"alpha mode", {.width = 8, .height = 8, .alpha_mode = CompositeAlphaMode::PreMultiplied}},
      {"empty size", {.width = 0, .height = 8}},
      {"usage", {.width = 8, .height = 8, .usage = TextureUsage::CopyDst}},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(f.surface.configure(f.device, c.configuration)) << c.name;
    EXPECT_FALSE(f.surface.configuration()) << c.name;
  }

  ASSERT_TRUE(f.surface.configure(
      f.device, {.width = 32, .height = 16, .present_mode = PresentMode::Immediate}));
  EXPECT_EQ(f.target->present_mode(), PresentMode::Immediate);
  auto frame = f.surface.acquire();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->texture.width(), 32u);
  EXPECT_EQ(frame->texture.height(), 16u);
  EXPECT_EQ(frame->texture.format(), TextureFormat::Rgba8Unorm);

  // The same size keeps the frame texture; another size or format replaces it.
  ASSERT_TRUE(f.surface.configure(f.device, {.width = 32, .height = 16}));
  // The present mode went from Immediate to Fifo in this configure, yet the handle still compares
  // equal.
  EXPECT_EQ(f.surface.frame_texture(), frame->texture);
  ASSERT_TRUE(f.surface.configure(
      f.device, {.format = TextureFormat::Rgba16Float, .width = 20, .height = 10}));
  // The test still holds the old frame, so its storage cannot have been released and reused for
  // the new one.
  EXPECT_NE(f.surface.frame_texture(), frame->texture);
  EXPECT_EQ(f.surface.frame_texture().format(), TextureFormat::Rgba16Float);
  EXPECT_EQ(f.target->present_mode(), PresentMode::Fifo);
}

TEST(GpuSurface, ScriptedFailuresComeInOrderThenFramesAgain) {
  SurfaceFixture f;
  ASSERT_TRUE(f.surface.configure(f.device, {.width = 4, .height = 4}));
  // Failures queue up in the target and each acquire takes one; the fourth acquire finds none
  // left.
  f.target->fail_next_acquire(SurfaceError::Timeout);
  f.target->fail_next_acquire(SurfaceError::Outdated);
  f.target->fail_next_acquire(SurfaceError::Lost);
  EXPECT_EQ(f.surface.acquire().error(), SurfaceError::Timeout);
  EXPECT_EQ(f.surface.acquire().error(), SurfaceError::Outdated);
  EXPECT_EQ(f.surface.acquire().error(), SurfaceError::Lost);
  auto frame = f.surface.acquire();
  ASSERT_TRUE(frame);
  f.surface.present(*frame);
  // The failed acquires showed nothing, so only the one present counts.
  EXPECT_EQ(f.target->shown_count(), 1u);
  EXPECT_STREQ(surface_error_name(SurfaceError::Outdated), "Outdated");
  EXPECT_STREQ(present_mode_name(PresentMode::Fifo), "Fifo");
}

TEST(GpuSurface, AnSrgbFrameEncodesWhatIsDrawnIntoIt) {
  // The same linear clear colour lands as its sRGB code in an sRGB frame, as itself elsewhere.
  SurfaceFixture f;
  struct Case {
    TextureFormat format;
    std::uint8_t expected;
  };
  // Linear 0.5 encodes to 1.055 * 0.5^(1/2.4) - 0.055, about 0.735, which is 187.5 of 255; stored
  // unencoded it is 127.5.
  for (const Case& c :
       {Case{TextureFormat::Rgba8UnormSrgb, 188}, Case{TextureFormat::Rgba8Unorm, 128}}) {
    ASSERT_TRUE(f.surface.configure(f.device, {.format = c.format, .width = 4, .height = 2}));
    auto frame = f.surface.acquire();
    ASSERT_TRUE(frame);
    auto encoder = f.device.create_command_encoder("clear");
    auto pass = encoder.begin_render_pass(
        {.label = "clear",
         .colour = {.view = *frame->texture.create_view(), .clear_value = {0.5, 0.5, 0.5, 1}}});
    pass.end();
    ASSERT_TRUE(f.device.queue().submit(*encoder.finish()));
    auto texels = read_texture_level(f.device, frame->texture);
    ASSERT_TRUE(texels) << texels.error().text;
    // Both expected values lie halfway between two codes, so rounding may go either way.
    EXPECT_NEAR((*texels)[0], c.expected, 1) << texture_format_name(c.format);
    // The sRGB curve applies to the colour channels only; alpha 1 is 255 in both formats.
    EXPECT_EQ((*texels)[3], 255);
  }
}

}  // namespace
}  // namespace rk::platform
