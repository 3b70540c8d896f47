// Whole frames through the surface: the picture source each frame draws, the letterbox, the
// surface's timeouts, outdated and lost states with their lines, resizes, the SDR tone curve on
// plain and sRGB surfaces, and the HDR branch on a half-float surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "rk-render/render_test_support.h"
#include "rk-render/renderer.h"
#include "rk-render/renderer_construction.h"
#include "rk-render/surface_setup.h"

namespace rk::render {
namespace {

using platform::CompositeAlphaMode;
using platform::PresentMode;
using platform::SurfaceError;
using platform::TextureFormat;
using test::pixel_at;
using test::render_frame;
using test::solid_pixels;
using Rgba = std::array<std::uint8_t, 4>;

// `index` counts half floats, not pixels: with four channels, 4 is the red of the second pixel and
// 5 its green. The memcpy avoids reading a 16-bit value through a byte pointer.
float half_at(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  std::uint16_t h;
  std::memcpy(&h, bytes.data() + index * 2, 2);
  return rk::testing::half_to_float(h);
}

// With no picture drawn, the blank pass has to clear the scene target itself, and the layers still
// have to follow it.
TEST(FrameRender, ABlankFrameClearsToTheLetterboxAndStillDrawsTheLayers) {
  auto r = test::offscreen_renderer(8, 8);
  r->set_background(200, 100, 50);
  r->show_blank();
  const auto red = solid_pixels(2, 2, {255, 0, 0, 255});
  const HudBitmap pie{red, 2, 2};
  r->set_pie_layer(&pie, 0);
  ::testing::internal::CaptureStderr();
  const auto frame = render_frame(*r);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The letterbox travels in linear light and comes back to its own bytes.
  EXPECT_EQ(pixel_at(frame, 8, 0, 7), (Rgba{200, 100, 50, 255}));
  // The 2 x 2 pie covers the top right corner, while the pixel checked above is in the opposite
  // corner and shows bare letterbox.
  EXPECT_EQ(pixel_at(frame, 8, 7, 0), (Rgba{255, 0, 0, 255}));
  // The blank frame was presented like any other and not skipped.
  EXPECT_EQ(r.target->shown_count(), 1u);
}

// Each step gives the picture another colour, so the pixel read back tells which source was really
// drawn, independently of what picture_source() reports.
TEST(FrameRender, TheFrameFallsBackFromTheRingToHeldToSingle) {
  auto r = test::offscreen_renderer(8, 8);
  r->upload_image(solid_pixels(8, 8, {0, 0, 255, 255}), 8, 8, {}, false, 1.0f);
  EXPECT_EQ(r->picture_source(), SlotRep::Single);
  EXPECT_EQ(pixel_at(render_frame(*r), 8, 4, 4), (Rgba{0, 0, 255, 255}));

  r->reset_ring(2);
  ASSERT_TRUE(
      r->upload_slot(0, solid_pixels(8, 8, {0, 255, 0, 255}), 8, 8, {}, false, 1.0f, false, {}));
  // Uploading to a slot does not display it; the frame changes source only with this call.
  ASSERT_TRUE(r->present_slot(0, {}));
  EXPECT_EQ(pixel_at(render_frame(*r), 8, 4, 4), (Rgba{0, 255, 0, 255}));
  r->reset_ring(2);  // now held
  EXPECT_EQ(r->picture_source(), SlotRep::Held);
  EXPECT_EQ(pixel_at(render_frame(*r), 8, 4, 4), (Rgba{0, 255, 0, 255}));
  // A new single image releases the held picture. Otherwise Held would still come before Single
  // and the green would stay on screen.
  r->upload_image(solid_pixels(8, 8, {255, 0, 0, 255}), 8, 8, {}, false, 1.0f);
  EXPECT_FALSE(r->held());
  EXPECT_EQ(pixel_at(render_frame(*r), 8, 4, 4), (Rgba{255, 0, 0, 255}));
}

// The red has alpha 0 and must add nothing, so the pixel is the pure blue of the background.
TEST(FrameRender, ATransparentPictureShowsTheLetterboxThrough) {
  auto r = test::offscreen_renderer(4, 4);
  r->set_background(0, 0, 255);
  r->upload_image(solid_pixels(4, 4, {255, 0, 0, 0}), 4, 4, {}, false, 1.0f);
  EXPECT_EQ(pixel_at(render_frame(*r), 4, 2, 2), (Rgba{0, 0, 255, 255}));
}

// Each surface error is injected once and its printed line compared in full, so a change to the
// wording in render() has to be made here too.
TEST(FrameRender, SurfaceProblemsDropTheFrameWithTheirLines) {
  auto r = test::offscreen_renderer(24, 16);
  struct Case {
    SurfaceError error;
    bool offer_nothing;
    const char* line;
  };
  // Only the Lost case offers nothing. Its empty lists make reconfigure_surface() return false,
  // which selects the NOT reconfigured wording.
  const Case cases[] = {
      {SurfaceError::Timeout, false,
       "render: drawable timeout \u2014 backend=Gl config=24x16 present_mode=Fifo \u2014 frame "
       "dropped\n"},
      {SurfaceError::Outdated, false,
       "render: surface Outdated \u2014 backend=Gl config=24x16 present_mode=Fifo \u2014 "
       "reconfigured, frame dropped\n"},
      {SurfaceError::Lost, true,
       "render: surface Lost \u2014 backend=Gl config=24x16 present_mode=Fifo \u2014 NOT "
       "reconfigured (surface reported no usable caps), frame dropped\n"},
  };
  const platform::GpuSurfaceCapabilities usual = r.target->capabilities();
  for (const Case& c : cases) {
    // The capabilities are set before every case, so none depends on what the one before it left
    // behind.
    r.target->offer(c.offer_nothing ? platform::GpuSurfaceCapabilities{} : usual);
    r.target->fail_next_acquire(c.error);
    ::testing::internal::CaptureStderr();
    auto result = r->render();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    ASSERT_TRUE(result);
    // A dropped frame is a value of false and not an error: the caller is meant to carry on.
    EXPECT_FALSE(*result);
    EXPECT_EQ(r.target->shown_count(), 0u) << "a dropped frame shows nothing";
  }
  // The next tick draws.
  r.target->offer(usual);
  // The Lost case left a surface offering nothing, so the usual capabilities are restored first.
  // The injected failure applied to one acquire only, so this one succeeds.
  auto drawn = r->render();
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(*drawn);

  r.target->fail_next_acquire(SurfaceError::OutOfMemory);
  ::testing::internal::CaptureStderr();
  // Running out of memory takes the other way out, an error result with no line printed by
  // render().
  auto fatal = r->render();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(fatal);
  EXPECT_EQ(fatal.error(), RenderError::OutOfMemory);
  EXPECT_STREQ(render_error_name(fatal.error()), "OutOfMemory");
}

TEST(FrameRender, AnOutdatedSurfaceNamesTheSizeAndModeFromBeforeItsReconfiguration) {
  // The surface stopped offering the configured present mode: the reconfiguration chooses
  // another, the line still names the old one.
  auto r = test::offscreen_renderer(
      {.surface = {TextureFormat::Rgba8Unorm, 10, 6, PresentMode::Immediate}});
  // The format and alpha mode stay on offer, so the present mode is the one setting that has to
  // change.
  r.target->offer({{TextureFormat::Rgba8Unorm}, {PresentMode::Fifo}, {CompositeAlphaMode::Opaque}});
  r.target->fail_next_acquire(SurfaceError::Outdated);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(r->render());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "render: surface Outdated \u2014 backend=Gl config=10x6 present_mode=Immediate "
            "\u2014 reconfigured, frame dropped\n");
  // Both the renderer's record and the surface itself must have the new mode; the printed line
  // alone would not show that the change took effect.
  EXPECT_EQ(r->surface_config().present_mode, PresentMode::Fifo);
  EXPECT_EQ(r.target->present_mode(), PresentMode::Fifo);
}

TEST(FrameRender, ResizeReconfiguresAndMakesANewSceneTarget) {
  auto r = test::offscreen_renderer(16, 8);
  r->upload_image(solid_pixels(4, 2, {255, 255, 255, 255}), 4, 2, {}, false, 1.0f);
  // Copies of the texture handle and the quad, for comparing after the calls that should change
  // nothing.
  const platform::GpuTexture scene = r->scene_target().texture;
  const QuadVertices quad = r->image_quad_vertices();
  // Either side being zero is enough to ignore the call, and so is an unchanged size.
  r->resize(0, 0);
  r->resize(16, 0);
  r->resize(16, 8);
  EXPECT_EQ(r->scene_target().texture, scene) << "minimising or the same size do nothing";
  EXPECT_EQ(r->image_quad_vertices(), quad);

  r->resize(8, 8);
  EXPECT_EQ(r->surface_size(), (std::pair<std::uint32_t, std::uint32_t>{8, 8}));
  EXPECT_EQ(r->scene_target().texture.width(), 8u);
  // The frame texture is checked too, because the surface and the scene target are resized by
  // separate steps.
  EXPECT_EQ(r->surface().frame_texture().width(), 8u);
  // A 4 x 2 picture fitted into 8 x 8: rows 2 to 6.
  const auto frame = render_frame(*r);
  // The picture grows by a factor of 2 to 8 x 4, leaving two rows of letterbox above it and two
  // below. Row 1 is therefore black and row 3 white.
  EXPECT_EQ(pixel_at(frame, 8, 4, 1), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel_at(frame, 8, 4, 3), (Rgba{255, 255, 255, 255}));
}

// The curve is x * (1 + x / p^2) / (1 + x) with p the peak. For p = 4, x = 4 gives 4 * 1.25 / 5 =
// 1 and x = 1 gives 1.0625 / 2 = 0.53125.
TEST(FrameRender, TheToneCurveMapsTheContentPeakToWhite) {
  // A half-float picture at 4.0 with peak 4 on an SDR surface reaches white; 1.0 lands at the
  // extended Reinhard value 0.53125.
  auto r = test::offscreen_renderer(2, 1);
  const auto halves = test::half_bytes({4, 4, 4, 1, 1, 1, 1, 1});
  r->upload_image(halves, 2, 1, {}, true, 4.0f);
  const auto frame = render_frame(*r);
  EXPECT_EQ(pixel_at(frame, 2, 0, 0), (Rgba{255, 255, 255, 255}));
  // The surface holds sRGB codes, so the linear value is encoded before comparing: about 192.7,
  // with one code value allowed for rounding.
  const double expected = 255 * (1.055 * std::pow(0.53125, 1 / 2.4) - 0.055);
  EXPECT_NEAR(pixel_at(frame, 2, 1, 0)[0], expected, 1.0);
}

// Encoding in both the shader and the surface format would lift 128 to about 188, well outside the
// tolerance of 1.
TEST(FrameRender, AnSrgbOnlySurfaceIsNotEncodedTwice) {
  // The surface's format encodes on write: the present pass leaves the curve to it, so mid grey
  // reaches the surface as itself.
  auto target = std::make_unique<platform::OffscreenSurfaceTarget>(platform::GpuSurfaceCapabilities{
      {TextureFormat::Rgba8UnormSrgb}, {PresentMode::Fifo}, {CompositeAlphaMode::Opaque}});
  ASSERT_TRUE(rk::testing::gpu_context_ready());
  // Built through create_renderer() directly because the surface must offer the sRGB format and
  // nothing else.
  auto r = create_renderer(std::make_unique<platform::GpuSurface>(std::move(target)), 4, 4,
                           test::solid_image(4, 4, {128, 64, 200, 255}));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ((*r)->surface_config().format, TextureFormat::Rgba8UnormSrgb);
  const Rgba shown = pixel_at(render_frame(**r), 4, 2, 2);
  EXPECT_NEAR(shown[0], 128, 1);
  EXPECT_NEAR(shown[1], 64, 1);
  EXPECT_NEAR(shown[2], 200, 1);
}

// The first two frames are drawn without a headroom set and the last one with it, all on the same
// renderer.
TEST(FrameRender, TheHdrBranchPassesSceneLightOrRollsItOff) {
  // Off screen on a half-float surface: SDR white reaches 2.5 and passes unchanged; with a
  // headroom of 4, 2.0 rolls off to 1.75 while values up to 1 stay.
  auto r = test::offscreen_renderer({.surface = {TextureFormat::Rgba16Float, 2, 1},
                                     .hdr_surface = true,
                                     .hdr_detected = true,
                                     .sdr_white_nits = 200});
  EXPECT_EQ(r->hdr_output(), std::optional<bool>(true));
  r->upload_image(solid_pixels(2, 1, {255, 255, 255, 255}), 2, 1, {}, false, 1.0f);
  ASSERT_TRUE(r->render());
  // White at 200 nits over the 80 nits that stand for 1.0 gives 200 / 80 = 2.5.
  EXPECT_FLOAT_EQ(half_at(test::frame_bytes(*r), 0), 2.5f);

  // The second pixel holds a negative red and a green of 0.5. Half-float content is not scaled by
  // the SDR white level, so 2.0 is expected back as 2.0 and not as 5.0.
  r->upload_image(test::half_bytes({2, 2, 2, 1, -0.25f, 0.5f, 1, 1}), 2, 1, {}, true, 2.0f);
  ASSERT_TRUE(r->render());
  auto passed = test::frame_bytes(*r);
  EXPECT_FLOAT_EQ(half_at(passed, 0), 2.0f);
  EXPECT_FLOAT_EQ(half_at(passed, 4), -0.25f) << "wide gamut passes through";

  // The picture is not uploaded again: the headroom alone must change the next frame.
  r->set_edr_headroom(4.0f);
  ASSERT_TRUE(r->render());
  auto rolled = test::frame_bytes(*r);
  // Half floats between 1 and 2 are about 0.001 apart, so the tolerance allows two steps.
  EXPECT_NEAR(half_at(rolled, 0), 1.75f, 2e-3);
  // Values up to 1 are left alone by the roll-off, so this one is compared without the wider
  // tolerance.
  EXPECT_FLOAT_EQ(half_at(rolled, 5), 0.5f);
}

// Covers how the environment switch, the list of offered modes and the backend name combine into
// one mode.
TEST(SurfaceSetup, PresentModeChoice) {
  struct Case {
    const char* fifo_switch;  // null: unset
    std::vector<PresentMode> offered;
    const char* backend;
    PresentMode expected;
  };
  // Only the exact text "1" forces Fifo; " 1" and "true" behave as if unset. Mailbox is preferred
  // on Vulkan but not on Gl. When the wanted mode is missing, the first one offered is taken, as
  // in the row with Immediate before Mailbox, and an empty list gives Fifo.
  const Case cases[] = {
      {nullptr, {PresentMode::Fifo, PresentMode::Mailbox}, "Vulkan", PresentMode::Mailbox},
      {"1", {PresentMode::Fifo, PresentMode::Mailbox}, "Vulkan", PresentMode::Fifo},
      {" 1", {PresentMode::Fifo, PresentMode::Mailbox}, "Vulkan", PresentMode::Mailbox},
      {"true", {PresentMode::Fifo, PresentMode::Mailbox}, "Vulkan", PresentMode::Mailbox},
      {nullptr, {PresentMode::Fifo, PresentMode::Mailbox}, "Gl", PresentMode::Fifo},
      {nullptr, {PresentMode::Immediate}, "Gl", PresentMode::Immediate},
      {"1", {PresentMode::Immediate, PresentMode::Mailbox}, "Vulkan", PresentMode::Immediate},
      {nullptr, {}, "Gl", PresentMode::Fifo},
  };
  // The environment belongs to the whole process, so every case sets or clears the variable
  // itself.
  for (const Case& c : cases) {
    if (c.fifo_switch) {
      setenv("RK_PRESENT_FIFO", c.fifo_switch, 1);
    } else {
      unsetenv("RK_PRESENT_FIFO");
    }
    EXPECT_EQ(choose_present_mode(c.offered, c.backend), c.expected)
        << (c.fifo_switch ? c.fifo_switch : "unset") << " " << c.backend;
  }
  // Cleared at the end so that tests running later in this process choose their mode without it.
  unsetenv("RK_PRESENT_FIFO");
}

// `hdr` says whether HDR output is wanted, and `hdr_surface` whether the chosen format is to be
// used that way.
TEST(SurfaceSetup, FormatChoice) {
  using F = TextureFormat;
  struct Case {
    std::vector<F> offered;
    bool hdr;
    F expected;
    bool hdr_surface;
  };
  // A format that does not encode on write wins over an sRGB one even when listed later. With HDR
  // wanted, half float is taken if offered. Without it, half float can still be chosen over an
  // sRGB format, but is then not marked as an HDR surface. An sRGB format is taken when nothing
  // else is offered.
  const Case cases[] = {
      {{F::Rgba8UnormSrgb, F::Rgba8Unorm}, false, F::Rgba8Unorm, false},
      {{F::Rgba16Float, F::Rgba8Unorm}, true, F::Rgba16Float, true},
      {{F::Rgba8Unorm, F::Rgba16Float}, false, F::Rgba8Unorm, false},
      {{F::Rgba8UnormSrgb, F::Rgba8Unorm}, true, F::Rgba8Unorm, false},
      {{F::Rgba8UnormSrgb, F::Rgba16Float}, false, F::Rgba16Float, false},
      {{F::Rgba8UnormSrgb}, false, F::Rgba8UnormSrgb, false},
  };
  for (const Case& c : cases) {
    const auto choice = choose_surface_format(c.offered, c.hdr);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->format, c.expected);
    EXPECT_EQ(choice->hdr_surface, c.hdr_surface);
  }
  // An empty list gives no choice at all, unlike the present mode, which falls back to Fifo.
  EXPECT_FALSE(choose_surface_format({}, false));
  // The query reports no HDR here, with 80 nits as the white level.
  const HdrOutputInfo info = query_hdr_output();
  EXPECT_FALSE(info.hdr);
  EXPECT_EQ(info.sdr_white_nits, 80.0f);
}

// Follows a renderer from creation through the calls made at startup to its first frame.
TEST(RendererConstruction, ConfiguresTheSurfaceAndShowsTheStartupImage) {
  ASSERT_TRUE(rk::testing::gpu_context_ready());
  // Set before creation because the present mode is chosen there, and cleared right after it so
  // that the setting does not outlive this use.
  setenv("RK_PRESENT_FIFO", "1", 1);
  auto target = std::make_unique<platform::OffscreenSurfaceTarget>(
      platform::GpuSurfaceCapabilities{{TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm},
                                       {PresentMode::Immediate, PresentMode::Fifo},
                                       {CompositeAlphaMode::Opaque}});
  // Ownership of the target moves into the surface and on into the renderer, so this pointer is
  // valid only while the renderer exists.
  platform::OffscreenSurfaceTarget* raw = target.get();
  decode::DecodedImage startup = test::solid_image(4, 4, {0, 255, 0, 255});
  startup.peak = 2.0f;
  auto r =
      create_renderer(std::make_unique<platform::GpuSurface>(std::move(target)), 0, 0, startup);
  unsetenv("RK_PRESENT_FIFO");
  ASSERT_TRUE(r) << r.error().text;
  Renderer& renderer = **r;
  // The requested 0 x 0 is raised to 1 x 1, since a surface and its scene target cannot have an
  // empty side.
  EXPECT_EQ(renderer.surface_size(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
  EXPECT_EQ(renderer.surface_config().format, TextureFormat::Rgba8Unorm);
  // Immediate is listed first, so Fifo here comes from the switch and not from the order of the
  // list.
  EXPECT_EQ(renderer.surface_config().present_mode, PresentMode::Fifo);
  EXPECT_EQ(raw->present_mode(), PresentMode::Fifo);
  EXPECT_EQ(renderer.surface_config().desired_maximum_frame_latency, 2u);
  EXPECT_EQ(renderer.device().label(), "rk-render");
  EXPECT_TRUE(renderer.supports_p010());
  EXPECT_EQ(renderer.hdr_output(), std::nullopt);
  EXPECT_EQ(renderer.picture_source(), SlotRep::Single);
  // The first parameter is the startup image's peak of 2, so the tone curve is already set before
  // anything else is uploaded.
  EXPECT_EQ(renderer.present_record().params, (std::array<float, 4>{2, 0, 0, 0}));
  EXPECT_EQ(renderer.scene_target().texture.label(), "scene-intermediate");
  EXPECT_EQ(renderer.scene_target().texture.format(), TextureFormat::Rgba16Float);

  // What the shell does next: background, resize, toolbar band, first frame, the ring.
  renderer.set_background(0, 0, 0);
  renderer.resize(8, 8);
  // A band of 4 leaves 8 x 4 of the surface, where the 4 x 4 picture covers columns 2 to 5 and
  // rows 4 to 7. The pixel read next, at column 4 and row 5, is inside it.
  renderer.set_toolbar_inset(4);
  const Rgba shown = pixel_at(render_frame(renderer), 8, 4, 5);
  // Full green through the curve with peak 2 is (1 + 1 / 4) / 2 = 0.625, which encodes to 207.
  EXPECT_EQ(shown, (Rgba{0, 207, 0, 255})) << "green at the tone curve of peak 2";
  renderer.reset_ring(4);
  EXPECT_EQ(renderer.ring_capacity(), 4u);
}

// The size and the image are valid, so the empty capabilities alone cause the failure. It comes
// back as an error value with a readable text.
TEST(RendererConstruction, ASurfaceOfferingNothingStopsTheProgram) {
  ASSERT_TRUE(rk::testing::gpu_context_ready());
  auto r = create_renderer(
      std::make_unique<platform::GpuSurface>(
          std::make_unique<platform::OffscreenSurfaceTarget>(platform::GpuSurfaceCapabilities{})),
      8, 8, test::solid_image(2, 2));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("no compatible GPU adapter")) << r.error().text;
}

}  // namespace
}  // namespace rk::render
