// Window proof: a real window under the display server, cleared to a known colour, swapped, and
// read back from what the server shows.
#include "rk-platform/gl_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "rk-platform/event_loop.h"
#include "rk-platform/gl.h"
#include "support/scoped_env.h"

namespace rk::platform {
namespace {

// Without a reachable display server a window is an error that says why: SDL would otherwise
// fall back to its off-screen driver and hand out a window nobody sees.
TEST(GlWindow, NoDisplayServerIsAnErrorNotAnInvisibleWindow) {
  const auto runtime = std::filesystem::temp_directory_path() /
                       ("rk-no-display-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  {
    testing::ScopedEnv display("DISPLAY", ":9871");  // no server there
    testing::ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
    testing::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.c_str());  // no compositor there
    auto loop = EventLoop::create([](const std::string&) { return 0; });
    ASSERT_FALSE(loop);
    EXPECT_TRUE(loop.error().starts_with("SDL_Init(video): ")) << loop.error();
    auto window = GlWindow::create({.title = "rk-nowhere", .width = 32, .height = 32});
    ASSERT_FALSE(window);
    EXPECT_TRUE(window.error().starts_with("SDL_Init(video): ")) << window.error();
  }
  std::filesystem::remove_all(runtime);
}

TEST(GlWindow, ShowsTheClearedColour) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr)
      << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  auto window = GlWindow::create({.title = "rk-window-test", .width = 160, .height = 120});
  ASSERT_TRUE(window) << window.error();
  const auto [w, h] = window->drawable_size();
  ASSERT_EQ(w, 160);
  ASSERT_EQ(h, 120);

  constexpr std::uint8_t kRed = 51, kGreen = 102, kBlue = 204;
  // Showing a window waits for the server to map it, and the capture syncs with the server
  // before it reads: one frame, swapped, is what the capture sees.
  SDL_PumpEvents();
  glViewport(0, 0, w, h);
  glClearColor(kRed / 255.0f, kGreen / 255.0f, kBlue / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  window->swap_buffers();
  glFinish();
  auto captured = window->capture();
  ASSERT_TRUE(captured) << captured.error();
  const WindowCapture& capture = *captured;
  ASSERT_EQ(capture.width, 160);
  ASSERT_EQ(capture.height, 120);
  for (int y = 0; y < h; y += 7) {
    for (int x = 0; x < w; x += 7) {
      const auto* p = &capture.rgba[(y * capture.width + x) * 4];
      ASSERT_EQ(p[0], kRed) << x << "," << y;
      ASSERT_EQ(p[1], kGreen) << x << "," << y;
      ASSERT_EQ(p[2], kBlue) << x << "," << y;
    }
  }
}

// A window opened without its GL context shows a frame drawn by the CPU, pixel for pixel; once
// the context is made, the first swap replaces it.
TEST(GlWindow, ShowsACpuFrameBeforeItsContextAndTheFirstSwapReplacesIt) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr)
      << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  constexpr int kWidth = 96, kHeight = 64;
  auto window =
      GlWindow::open({.title = "rk-frame-test", .width = kWidth, .height = kHeight, .hidden = true});
  ASSERT_TRUE(window) << window.error();
  EXPECT_FALSE(window->has_context());
  // Every pixel its own colour, so a swapped channel or a shifted row shows.
  std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &frame[(std::size_t(y) * kWidth + x) * 4];
      p[0] = std::uint8_t(x * 2), p[1] = std::uint8_t(y * 3), p[2] = std::uint8_t(255 - x), p[3] = 7;
    }
  }
  EXPECT_FALSE(window->show_frame(kWidth + 1, kHeight, frame.data())) << "not the window's size";
  ASSERT_TRUE(window->show_frame(kWidth, kHeight, frame.data()));
  EXPECT_TRUE(window->visible());
  auto shown = window->capture();
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_EQ(shown->width, kWidth);
  ASSERT_EQ(shown->height, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = (std::size_t(y) * kWidth + x) * 4;
      ASSERT_EQ(shown->rgba[at + 0], frame[at + 0]) << x << "," << y;
      ASSERT_EQ(shown->rgba[at + 1], frame[at + 1]) << x << "," << y;
      ASSERT_EQ(shown->rgba[at + 2], frame[at + 2]) << x << "," << y;
    }
  }

  ASSERT_TRUE(window->create_context()) << "context after the frame";
  EXPECT_TRUE(window->has_context());
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  window->swap_buffers();
  glFinish();
  auto swapped = window->capture();
  ASSERT_TRUE(swapped) << swapped.error();
  const std::uint8_t* corner = &swapped->rgba[0];
  EXPECT_EQ(corner[0], 0);
  EXPECT_EQ(corner[1], 255);
  EXPECT_EQ(corner[2], 0);
}

}  // namespace
}  // namespace rk::platform
