// A dialog-style window: its own GL context, GPU device, GUI context and input adapter, the GUI
// drawn straight onto the window's surface and shown by the display server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rk-platform/gl_window.h"
#include "rk-platform/gpu_window_surface.h"
#include "rk-platform/ui_input.h"
#include "rk-ui/buttons.h"
#include "rk-ui/palette.h"
#include "rk-ui/ui_renderer.h"
#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

using platform::TextureFormat;

TEST(UiWindow, TheGuiIsDrawnOntoTheWindowsSurface) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr)
      << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  auto window =
      platform::GlWindow::create({.title = "rk-ui-window-test", .width = 240, .height = 120});
  ASSERT_TRUE(window) << window.error();
  {
    auto device = platform::GpuDevice::create({.label = "dialog-device"});
    ASSERT_TRUE(device) << device.error().text;
    platform::GpuSurface surface = platform::create_window_surface(*window);
    const auto [w, h] = window->drawable_size();
    ASSERT_TRUE(surface.configure(*device, {.format = TextureFormat::Rgba8UnormSrgb,
                                            .width = std::uint32_t(w),
                                            .height = std::uint32_t(h),
                                            .present_mode = platform::PresentMode::Immediate}));
    auto renderer = UiRenderer::create(*device);
    ASSERT_TRUE(renderer) << renderer.error().text;
    test::TestGui gui;
    gui.width = float(w);
    gui.height = float(h);
    auto input = platform::UiInputAdapter::attach(*window);
    ASSERT_TRUE(input) << input.error();

    const Palette p = palette(true);
    platform::WindowCapture capture;
    const auto pixel = [&](int x, int y) {
      const std::uint8_t* c = &capture.rgba[std::size_t(y * capture.width + x) * 4];
      return Colour::rgb(c[0], c[1], c[2]);
    };
    // The server maps the window in its own time: draw until the capture shows the frame.
    for (int attempt = 0; attempt < 500; ++attempt) {
      platform::GlWindow::pump_events();
      input->new_frame(1.0f);
      const FrameOutput out = gui.frame([&] {
        filled_button(p.accent, "Describe");
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(200, 80), ImVec2(230, 110),
                                                  Colour::hex(0x0078D4).packed());
      });
      auto frame = surface.acquire();
      ASSERT_TRUE(frame);
      auto view = frame->texture.create_view();
      ASSERT_TRUE(view);
      ASSERT_TRUE(renderer->render(out, gui.ui.textures(), {.view = *view}));
      surface.present(*frame);
      auto captured = window->capture();
      ASSERT_TRUE(captured) << captured.error();
      capture = std::move(*captured);
      if (capture.width == w && pixel(215, 95) == Colour::hex(0x0078D4)) break;
    }
    ASSERT_EQ(capture.width, w);
    EXPECT_EQ(pixel(215, 95), Colour::hex(0x0078D4));
    EXPECT_EQ(pixel(150, 60), p.bg);     // the window's background
    EXPECT_EQ(pixel(10, 36), p.accent);  // the button's fill, left of its text
  }                                      // the GPU objects and the adapter go before the window
}

}  // namespace
}  // namespace rk::ui
