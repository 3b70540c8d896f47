// The GPU layer on a window's context: the same device, passes and read-back as on the headless
// context, with the window's own framebuffer left alone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rk-platform/gl_window.h"
#include "rk-platform/gpu_device.h"
#include "rk-platform/gpu_readback.h"

namespace rk::platform {
namespace {

TEST(GpuWindow, ADeviceOnAWindowContextDrawsIntoTextures) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr)
      << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  auto window =
      GlWindow::create({.title = "rk-gpu-window-test", .width = 64, .height = 48, .hidden = true});
  ASSERT_TRUE(window) << window.error();
  {
    auto device = GpuDevice::create({.label = "window-device"});
    ASSERT_TRUE(device) << device.error().text;
    auto target =
        device->create_texture({.label = "target",
                                .width = 4,
                                .height = 2,
                                .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    ASSERT_TRUE(target);
    auto encoder = device->create_command_encoder("clear");
    auto pass = encoder.begin_render_pass(
        {.label = "clear",
         .colour = {.view = *target->create_view(), .clear_value = {1, 0.5, 0, 1}}});
    pass.end();
    ASSERT_TRUE(device->queue().submit(*encoder.finish()));
    auto texels = read_texture_level(*device, *target);
    ASSERT_TRUE(texels) << texels.error().text;
    for (std::size_t i = 0; i < texels->size(); i += 4) {
      EXPECT_EQ((*texels)[i], 255);
      EXPECT_EQ((*texels)[i + 1], 128);
      EXPECT_EQ((*texels)[i + 2], 0);
      EXPECT_EQ((*texels)[i + 3], 255);
    }
  }  // the device goes before its window's context
}

}  // namespace
}  // namespace rk::platform
