// A window's surface under the display server: a frame cleared on the GPU, presented, and read
// back from what the server shows; a frame smaller than the window sits at its top-left corner.
#include "rk-platform/gpu_window_surface.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "rk-platform/gpu_device.h"

namespace rk::platform {
namespace {

void present_colour(GpuDevice& device, GpuSurface& surface, GpuColour colour) {
  auto frame = surface.acquire();
  ASSERT_TRUE(frame);
  auto encoder = device.create_command_encoder("frame");
  auto pass = encoder.begin_render_pass(
      {.label = "clear", .colour = {.view = *frame->texture.create_view(), .clear_value = colour}});
  pass.end();
  ASSERT_TRUE(device.queue().submit(*encoder.finish()));
  surface.present(*frame);
}

TEST(GpuWindowSurface, PresentedFramesReachTheWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr)
      << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  auto window = GlWindow::create({.title = "rk-surface-test", .width = 64, .height = 48});
  ASSERT_TRUE(window) << window.error();
  {
    auto device = GpuDevice::create({.label = "window-device"});
    ASSERT_TRUE(device) << device.error().text;
    GpuSurface surface = create_window_surface(*window);
    const GpuSurfaceCapabilities caps = surface.capabilities();
    EXPECT_EQ(caps.present_modes.front(), PresentMode::Fifo);
    for (TextureFormat format : caps.formats) EXPECT_NE(format, TextureFormat::Rgba16Float);

    // Showing a window waits for the server to map it, and the capture syncs with the server
    // before it reads: one presented frame is what the capture sees.
    const auto show = [&](GpuColour colour) {
      GlWindow::pump_events();
      present_colour(*device, surface, colour);
      auto captured = window->capture();
      EXPECT_TRUE(captured) << captured.error();
      return captured ? std::move(*captured) : WindowCapture{};
    };
    ASSERT_TRUE(surface.configure(*device, {.width = 64, .height = 48}));
    const WindowCapture full = show({0.2, 0.4, 0.8, 1});
    ASSERT_EQ(full.width, 64);
    for (std::size_t i = 0; i < full.rgba.size(); i += 4) {
      ASSERT_EQ(full.rgba[i], 51) << i / 4;
      ASSERT_EQ(full.rgba[i + 1], 102) << i / 4;
      ASSERT_EQ(full.rgba[i + 2], 204) << i / 4;
    }

    // A 32 x 16 frame covers the top-left corner only; the rest of the window is black.
    ASSERT_TRUE(surface.configure(*device, {.width = 32, .height = 16}));
    const WindowCapture corner = show({1, 0, 0, 1});
    ASSERT_EQ(corner.width, 64);
    const auto red = [&](int x, int y) { return corner.rgba[(y * 64 + x) * 4]; };
    EXPECT_EQ(red(1, 1), 255);
    EXPECT_EQ(red(31, 15), 255);
    EXPECT_EQ(red(31, 16), 0);
    EXPECT_EQ(red(32, 15), 0);
    EXPECT_EQ(red(40, 40), 0);
  }  // the device goes before its window's context
}

}  // namespace
}  // namespace rk::platform
