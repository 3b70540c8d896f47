// The renderer built by its construction path on a real window under the display server: a
// decoded PNG is shown fitted, as the server shows the window.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "rk-decode/decode_entry.h"
#include "rk-platform/files.h"
#include "rk-platform/gl_window.h"
#include "rk-platform/gpu_window_surface.h"
#include "rk-render/renderer_construction.h"

namespace rk::render {
namespace {

namespace fs = std::filesystem;

// A 400 x 200 PNG: left half red, right half blue, made by ImageMagick.
fs::path make_png() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("rk-render-window-{}", getpid());
  fs::create_directories(dir);
  const fs::path png = dir / "halves.png";
  const std::string command = fmt::format(
      "convert -size 200x200 xc:'#ff0000' -size 200x200 xc:'#0000ff' +append '{}'", png.string());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return png;
}

TEST(RendererWindow, ShowsADecodedPngFittedInTheWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr)
      << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  const fs::path png = make_png();
  auto bytes = platform::read_file(png);
  ASSERT_TRUE(bytes);
  auto image = decode::decode_image(png.string(), *bytes, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  ASSERT_EQ(image->width, 400u);
  fs::remove_all(png.parent_path());

  // Created hidden, the first frame drawn, then shown, as the shell does.
  auto window = platform::GlWindow::create(
      {.title = "rk-render-window-test", .width = 320, .height = 240, .hidden = true});
  ASSERT_TRUE(window) << window.error();
  {
    const auto [w, h] = window->drawable_size();
    auto created = create_renderer(
        std::make_unique<platform::GpuSurface>(platform::create_window_surface(*window)),
        std::uint32_t(w), std::uint32_t(h), *image);
    ASSERT_TRUE(created) << created.error().text;
    Renderer& r = **created;
    EXPECT_EQ(r.surface_config().format, platform::TextureFormat::Rgba8Unorm);
    EXPECT_EQ(r.surface_config().present_mode, platform::PresentMode::Fifo);
    r.set_background(0, 0, 0);
    ASSERT_TRUE(r.render());
    window->show();

    // 400 x 200 fitted into 320 x 240: 320 x 160 from row 40. Showing the window waits for the
    // server to map it, and the capture syncs with the server before it reads: one frame drawn
    // after the show is what the capture sees.
    platform::GlWindow::pump_events();
    ASSERT_TRUE(r.render());
    auto captured = window->capture();
    ASSERT_TRUE(captured) << captured.error();
    const platform::WindowCapture& capture = *captured;
    const auto pixel = [&](int x, int y) { return &capture.rgba[(y * capture.width + x) * 4]; };
    ASSERT_EQ(capture.width, 320);
    ASSERT_EQ(capture.height, 240);
    const auto expect = [&](int x, int y, std::array<std::uint8_t, 3> rgb) {
      const std::uint8_t* p = pixel(x, y);
      EXPECT_EQ(p[0], rgb[0]) << x << "," << y;
      EXPECT_EQ(p[1], rgb[1]) << x << "," << y;
      EXPECT_EQ(p[2], rgb[2]) << x << "," << y;
    };
    for (int y : {42, 120, 197}) {
      expect(2, y, {255, 0, 0});
      expect(150, y, {255, 0, 0});
      expect(170, y, {0, 0, 255});
      expect(317, y, {0, 0, 255});
    }
    for (int x : {5, 160, 315}) {
      expect(x, 10, {0, 0, 0});
      expect(x, 37, {0, 0, 0});
      expect(x, 203, {0, 0, 0});
      expect(x, 230, {0, 0, 0});
    }
  }  // the renderer goes before its window's context
}

}  // namespace
}  // namespace rk::render
