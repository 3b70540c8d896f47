// The main window made by the shell under the display server: its first picture, its title, its
// size and place, and the ring it sizes. No decode pool runs, so the window shows exactly what
// the creation drew.
#include "rk-app/shell/main_window_creation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <thread>

#include "rk-app/dialogs/program_picture.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/event_dispatch.h"
#include "rk-app/shell/fit_picture_test_support.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/overlay_schedule.h"
#include "rk-app/shell/platform_main_window.h"
#include "rk-platform/test_portal_settings.h"
#include "rk-platform/window_capture.h"
#include "rk-render/placeholder_pattern.h"
#include "rk-source/path_list_source.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;

int lost(const std::string&) { return 1; }

class MainWindowCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
    dir_ = fs::temp_directory_path() /
           ("rk-main-window-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "config");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    auto loop = platform::EventLoop::create(lost);
    ASSERT_TRUE(loop) << loop.error();
    loop_.emplace(std::move(*loop));
  }
  void TearDown() override {
    app_.reset();
    loop_.reset();
    fs::remove_all(dir_);
  }

  App& make_app(std::vector<fs::path> paths, Settings settings = {}) {
    rk::source::OpenedSource start;
    start.source = rk::source::path_list_source(std::move(paths));
    app_ = std::make_unique<App>(std::move(settings), default_keymap(), std::move(start), nullptr,
                                 std::chrono::steady_clock::now());
    app_->core.diagnostics = &log_;
    // The desktop's services of the test's own bus: no portal unless a test puts one there.
    app_->desktop_bus = bus_.address();
    return *app_;
  }

  platform::GlWindow& window() {
    return static_cast<PlatformMainWindow&>(*app_->main_window).gl_window();
  }

  // What the server shows of the window once its first frames are in.
  platform::WindowCapture shown() {
    platform::GlWindow::pump_events();
    app_->core.render_frame();
    auto captured = window().capture();
    EXPECT_TRUE(captured) << captured.error();
    return captured ? std::move(*captured) : platform::WindowCapture{};
  }

  // Every 97th pixel of the capture from row `top` down is the background colour, give or take
  // rounding.
  static void expect_background(const platform::WindowCapture& capture,
                                const std::array<int, 3>& colour, int top = 0) {
    ASSERT_FALSE(capture.rgba.empty());
    for (std::size_t i = std::size_t(top) * capture.width * 4; i < capture.rgba.size();
         i += 4 * 97) {
      for (std::size_t c = 0; c < 3; ++c) {
        ASSERT_NEAR(capture.rgba[i + c], colour[c], 2) << i;
      }
    }
  }

  fs::path dir_;
  platform::testing::ScratchFolder scratch_{"main-window"};
  platform::testing::PrivateSessionBus bus_{scratch_.path()};
  std::ostringstream log_;
  std::optional<platform::EventLoop> loop_;
  std::unique_ptr<App> app_;
};

TEST_F(MainWindowCreation, ADamagedStartItemShowsThePlaceholder) {
  std::ofstream(dir_ / "bad.png", std::ios::binary) << "\x89PNG\r\n\x1a\n-not-a-picture";
  App& app = make_app({dir_ / "bad.png"});
  ASSERT_TRUE(create_main_window(app, *loop_));
  EXPECT_EQ(window().title(), "Lumora Viewer (decode error)");
  EXPECT_TRUE(log_.str().starts_with("decode failed: bad.png: ")) << log_.str();

  const auto pattern =
      rk::render::placeholder_pattern(kStartupPlaceholderWidth, kStartupPlaceholderHeight);
  const testing::SourcePicture picture{kStartupPlaceholderWidth, kStartupPlaceholderHeight,
                                       pattern};
  const platform::WindowCapture capture = shown();
  ASSERT_EQ(capture.width, 1280);
  ASSERT_EQ(capture.height, 800);
  // Below the menu bar's 24 points and the toolbar's 44.
  EXPECT_EQ(testing::fit_mismatches(capture, picture, 68, {10, 10, 12}), "");
  // The comparison tells pictures apart: a plain grey one is not what the window shows.
  const std::vector<std::uint8_t> grey(
      std::size_t{kStartupPlaceholderWidth} * kStartupPlaceholderHeight * 4, 40);
  EXPECT_NE(
      testing::fit_mismatches(capture, {kStartupPlaceholderWidth, kStartupPlaceholderHeight, grey},
                              44, {10, 10, 12}),
      "");

  // The window is made once: a second call changes nothing.
  const std::uint32_t id = app.main_window->id();
  auto* host = app.core.render_host.get();
  ASSERT_TRUE(create_main_window(app, *loop_));
  EXPECT_EQ(app.main_window->id(), id);
  EXPECT_EQ(app.core.render_host.get(), host);
}

TEST_F(MainWindowCreation, AnEmptyListShowsOnlyTheBackgroundAndSizesTheRing) {
  App& app = make_app({});
  ASSERT_TRUE(create_main_window(app, *loop_));
  EXPECT_EQ(window().title(), "Lumora Viewer");
  expect_background(shown(), {10, 10, 12});
  // 1280 x 800 in Fit: 366 slots of its size fit the budget, clamped to 64.
  EXPECT_EQ(app.core.ring.slot_count(), 64u);
  EXPECT_EQ(app.core.prefetch_ahead, 50u);
  EXPECT_EQ(app.core.prefetch_behind, 13u);
  EXPECT_FALSE(app.core.displayed);
  EXPECT_EQ(app.core.toolbar_inset, 68u);  // the menu bar and the toolbar
}

// What the HUD and the overlay drew before the window is forgotten once it exists: an empty
// list asks the overlay for its open screen.
TEST_F(MainWindowCreation, TheViewStateStartsAfreshWithTheWindow) {
  App& app = make_app({});
  app.core.loader.drawn = true;
  ASSERT_TRUE(create_main_window(app, *loop_));
  EXPECT_FALSE(app.core.loader.drawn);
  EXPECT_TRUE(app.overlay_needs_redraw);
}

// A new size draws the overlay at that size at once, before the frame of that size: the UI
// texture the renderer composites is never the previous, smaller one stretched.
TEST_F(MainWindowCreation, ANewSizeDrawsTheOverlayAtThatSizeAtOnce) {
  App& app = make_app({});
  ASSERT_TRUE(create_main_window(app, *loop_));
  ASSERT_TRUE(app.overlay.gpu);
  run_overlay_pass(app);
  ASSERT_EQ(app.overlay.gpu->target_width, 1280u);
  window().request_inner_size(900, 600);
  for (int i = 0; i < 500 && window().inner_size() != std::pair(900u, 600u); ++i) {
    platform::GlWindow::pump_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(window().inner_size(), std::pair(900u, 600u));
  platform::WindowEvent resized{app.main_window->id(), platform::window_event::Resized{900, 600}};
  dispatch_window_event(app, resized);
  EXPECT_EQ(app.overlay.gpu->target_width, 900u);
  EXPECT_EQ(app.overlay.gpu->target_height, 600u);
}

TEST_F(MainWindowCreation, TheSavedRectangleIsUsedWhileAMonitorShowsIt) {
  Settings settings;
  settings.window = WindowGeometry{60, 40, 640, 360};
  App& app = make_app({}, settings);
  ASSERT_TRUE(create_main_window(app, *loop_));
  EXPECT_EQ(window().inner_size(), std::pair(640u, 360u));
  EXPECT_EQ(window().outer_position(), std::pair(60, 40));
  EXPECT_EQ(app.core.fit_viewport, (Viewport{640, 360}));
}

TEST_F(MainWindowCreation, ASavedRectangleOffEveryMonitorGivesTheDefaultSize) {
  Settings settings;
  settings.window = WindowGeometry{20000, 20000, 640, 360};
  App& app = make_app({}, settings);
  ASSERT_TRUE(create_main_window(app, *loop_));
  EXPECT_EQ(window().inner_size(), std::pair(1280u, 800u));
}

TEST_F(MainWindowCreation, AFullScreenStartCoversThePrimaryMonitor) {
  App& app = make_app({});
  app.core.windowed = false;
  ASSERT_TRUE(create_main_window(app, *loop_));
  const auto monitors = platform::display_rects();
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(window().inner_size(), std::pair(monitors.front().width, monitors.front().height));
  EXPECT_EQ(app.core.toolbar_inset, 0u);
}

// The window carries the program's picture as its icon, as the desktop reads it.
TEST_F(MainWindowCreation, TheWindowCarriesTheProgramsIcon) {
  App& app = make_app({});
  ASSERT_TRUE(create_main_window(app, *loop_));
  platform::GlWindow::pump_events();
  auto client = platform::DisplayClient::connect("");
  ASSERT_TRUE(client) << client.error();
  std::optional<platform::WindowCapture> icon;
  for (const auto& w : client->windows()) {
    if (w.pid == ::getpid() && w.title == window().title()) icon = client->icon(w.id);
  }
  ASSERT_TRUE(icon) << "the window has no icon";
  const auto picture = decode_program_picture(256);
  ASSERT_TRUE(picture);
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  EXPECT_EQ(icon->rgba, picture->rgba);
}

// The default appearance follows the desktop, whose portal the window never waits for: an answer
// that came in before the window is made gives the light background from the first frame on,
// and the core, the overlay and the accent take it too.
TEST_F(MainWindowCreation, ALightDesktopThatHasAnsweredGivesTheLightThemeFromTheFirstFrame) {
  ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
  platform::testing::PortalSettingsStandIn portal(bus_.address(), 2);
  ASSERT_TRUE(portal.ready());
  App& app = make_app({});
  auto wakes = platform::Channel<int>::unbounded();
  app.wake = [tx = wakes.sender]() mutable { tx.send(1); };
  start_desktop_watch(app);
  ASSERT_EQ(wakes.receiver.recv(), 1) << "the portal's answer is in";
  ASSERT_TRUE(create_main_window(app, *loop_));
  EXPECT_FALSE(app.core.os_dark);
  EXPECT_FALSE(app.core.dark);
  EXPECT_FALSE(app.overlay.dark);
  EXPECT_EQ(app.accent.dark, false);
  expect_background(shown(), {240, 241, 245});
}

// A portal that keeps its callers waiting (one still starting, or hung): the window is made
// meanwhile, in the viewer's own dark look, and its light answer, when it comes, turns the window
// light at the next idle pass.
TEST_F(MainWindowCreation, TheWindowIsMadeWhileThePortalHasNotAnswered) {
  ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
  platform::testing::PortalSettingsStandIn portal(bus_.address(), 2,
                                                  platform::testing::PortalSettingsStandIn::kHeld);
  ASSERT_TRUE(portal.ready());
  App& app = make_app({});
  auto wakes = platform::Channel<int>::unbounded();
  app.wake = [tx = wakes.sender]() mutable { tx.send(1); };
  start_desktop_watch(app);
  portal.wait_for_held_calls(2);
  ASSERT_TRUE(create_main_window(app, *loop_));
  EXPECT_TRUE(app.core.dark);
  expect_background(shown(), {10, 10, 12});

  portal.release(2);
  ASSERT_EQ(wakes.receiver.recv(), 1);
  about_to_wait(app);
  EXPECT_FALSE(app.core.os_dark);
  EXPECT_FALSE(app.core.dark);
  EXPECT_EQ(app.accent.dark, false);
  // Below the open screen the overlay now draws.
  const platform::WindowCapture light = shown();
  expect_background(light, {240, 241, 245}, light.height - 40);
}

}  // namespace
}  // namespace rk::app
