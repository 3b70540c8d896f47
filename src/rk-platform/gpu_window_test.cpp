// The GPU layer on a window's context: the same device, passes and read-back as on the headless
// context, with the window's own framebuffer left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rk-platform/gl_window.h"
#include "rk-platform/gpu_device.h"
#include "rk-platform/gpu_readback.h"

namespace rk::platform {
namespace {

TEST(GpuWindow, ADeviceOnAWindowContextDrawsIntoTextures) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr)
      << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  // The window stays hidden because nothing is presented: it serves only to provide the OpenGL
  // context that the device below works on.
  auto window =
      GlWindow::create({.title = "rk-gpu-window-test", .width = 64, .height = 48, .hidden = true});
  ASSERT_TRUE(window) << window.error();
  {
    auto device = GpuDevice::create({.label = "window-device"});
    ASSERT_TRUE(device) << device.error().text;
    // RenderAttachment lets the pass clear the texture and CopySrc lets the read-back copy from
    // it. No format is given, and the checks below step four bytes per texel, so they depend on
    // the default being a four-channel, 8-bit one.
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
    // The pass has to end before finish() closes the encoder, as in WebGPU; the clear reaches the
    // queue only with submit().
    pass.end();
    ASSERT_TRUE(device->queue().submit(*encoder.finish()));
    auto texels = read_texture_level(*device, *target);
    ASSERT_TRUE(texels) << texels.error().text;
    for (std::size_t i = 0; i < texels->size(); i += 4) {
      EXPECT_EQ((*texels)[i], 255);
      // The clear value 0.5 scales to 0.5 * 255 = 127.5, which is expected to be stored as 128.
      EXPECT_EQ((*texels)[i + 1], 128);
      EXPECT_EQ((*texels)[i + 2], 0);
      EXPECT_EQ((*texels)[i + 3], 255);
    }
  }  // the device goes before its window's context
}

// The window's GLX context is shared with the storage thread's: a texture made there is cleared
// and read back here.
TEST(GpuWindow, ATextureMadeAsideOnAWindowContextServesTheWindowsDevice) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr)
      << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  auto window =
      GlWindow::create({.title = "rk-gpu-window-test", .width = 64, .height = 48, .hidden = true});
  ASSERT_TRUE(window) << window.error();
  {
    auto device = GpuDevice::create({.label = "window-device", .recycle_textures = false});
    ASSERT_TRUE(device) << device.error().text;
    auto request = device->create_texture_aside(
        {.label = "aside",
         .width = 6,
         .height = 3,
         .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    ASSERT_TRUE(request) << request.error().text;
    // Two layers: an empty optional means no answer yet, while a filled one holds either the
    // texture or the error that ended the request.
    std::optional<std::expected<GpuTexture, GpuError>> made;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls without blocking and keeps the answer in made. The deadline makes a request that is
    // never answered fail the assertion below instead of hanging the test.
    while (!(made = request->take()) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    ASSERT_TRUE(made && *made) << (made ? made->error().text : "no answer");
    bool storage_thread = false;
    // Linux lists each live thread of the process as a directory here, with its name in comm. The
    // kernel keeps at most 15 characters of a name; this one has 14, so it can be compared whole.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string name;
      // getline drops the newline that ends comm, which would otherwise defeat the comparison.
      std::getline(std::ifstream(task.path() / "comm"), name);
      storage_thread = storage_thread || name == "rk-gpu-storage";
    }
    EXPECT_TRUE(storage_thread) << "the texture was made on the window's own thread";
    auto encoder = device->create_command_encoder("clear");
    auto pass = encoder.begin_render_pass(
        {.label = "clear",
         .colour = {.view = *(*made)->create_view(), .clear_value = {0, 1, 0.5, 1}}});
    pass.end();
    ASSERT_TRUE(device->queue().submit(*encoder.finish()));
    auto texels = read_texture_level(*device, **made);
    ASSERT_TRUE(texels) << texels.error().text;
    // 6 * 3 texels of 4 bytes make 72 bytes: the rows come back tightly packed, 24 bytes each,
    // without the 256-byte row alignment of buffer copies.
    ASSERT_EQ(texels->size(), 6u * 3 * 4);
    for (std::size_t i = 0; i < texels->size(); i += 4) {
      EXPECT_EQ((*texels)[i], 0);
      EXPECT_EQ((*texels)[i + 1], 255);
      EXPECT_EQ((*texels)[i + 2], 128);
    }
  }
}

}  // namespace
}  // namespace rk::platform
