#pragma once
// Test-only: the shell around an application core, without a display: a main window that
// records what the shell asks of it, the recording RenderHost, and a preference folder of the
// test's own (so saved settings land in a temporary folder).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "rk-app-core/engine/recording_render_host.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/main_window.h"

namespace rk::app::testing {

class RecordingMainWindow final : public MainWindow {
 public:
  std::uint32_t id() const override { return kId; }
  void request_redraw() override { ++redraws; }
  void set_title(const std::string& text) override { titles.push_back(text); }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  void focus() override { ++focus_requests; }
  bool minimized() const override { return false; }
  void restore() override {}
  void set_decorated(bool on) override { decorated = on; }
  std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const override {
    return position;
  }
  void set_outer_position(std::int32_t x, std::int32_t y) override { position = std::pair(x, y); }
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return size; }
  std::pair<std::uint32_t, std::uint32_t> outer_size() const override { return size; }
  // Applied at once, as some window layers do.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> request_inner_size(
      std::uint32_t width, std::uint32_t height) override {
    size = {width, height};
    return size;
  }
  float scale_factor() const override { return 1.0f; }
  void set_cursor(platform::CursorShape shape) override { cursors.push_back(shape); }
  std::optional<platform::DisplayRect> monitor() const override {
    return screens.empty() ? std::nullopt : std::optional(screens.front());
  }
  std::vector<platform::DisplayRect> monitors() const override { return screens; }

  // Far above the ids the window layer gives the dialog windows a test opens.
  static constexpr std::uint32_t kId = 70007;
  std::vector<std::string> titles;
  std::vector<platform::CursorShape> cursors;
  std::optional<std::pair<std::int32_t, std::int32_t>> position = std::pair(100, 50);
  std::pair<std::uint32_t, std::uint32_t> size{1280, 800};
  std::vector<platform::DisplayRect> screens{{0, 0, 1920, 1080}};
  int redraws = 0;
  int focus_requests = 0;
  bool visible = true;
  bool decorated = true;
};

// Items named item0.jpg, item1.jpg, ... with no bytes.
inline std::shared_ptr<TestItemSource> named_test_items(std::uint64_t count) {
  std::vector<TestItem> items;
  for (std::uint64_t i = 0; i < count; ++i) {
    items.push_back({"item" + std::to_string(i) + ".jpg", {}, {}, false});
  }
  return std::make_shared<TestItemSource>(std::move(items));
}

// An App as the shell leaves it after making the main window: a window, a renderer, a 1280 x 800
// viewport; no decode pool (nothing is decoded).
class ShellRig {
 public:
  explicit ShellRig(std::uint64_t items = 3) : ShellRig(opened(items)) {}
  // Around the items of an opened source (real files, for instance).
  explicit ShellRig(rk::source::OpenedSource start)
      : folder_{std::filesystem::temp_directory_path() /
                ("rk-shell-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())},
        app(Settings{}, default_keymap(), std::move(start), nullptr,
            std::chrono::steady_clock::now()) {
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder() / "config");
    ::setenv("XDG_CONFIG_HOME", (folder() / "config").c_str(), 1);
    app.core.diagnostics = &log;
    auto owned = std::make_unique<RecordingMainWindow>();
    window = owned.get();
    app.main_window = std::move(owned);
    auto recording = std::make_unique<RecordingRenderHost>();
    host = recording.get();
    app.core.render_host = std::move(recording);
    app.core.window_size = {1280, 800};
    app.core.fit_viewport = Viewport{1280, 800};
    app.core.rebuild_ring(false);
    if (app.core.target) app.core.displayed = app.core.target;
    app.core.shell_requests.clear();
  }
  const std::filesystem::path& folder() const { return folder_.path; }
  std::filesystem::path settings_file() const {
    return folder() / "config" / "LumoraViewer" / "settings.toml";
  }
  std::string diagnostics() const { return log.str(); }

 private:
  static rk::source::OpenedSource opened(std::uint64_t items) {
    rk::source::OpenedSource start;
    start.source = named_test_items(items);
    return start;
  }

  // Removed once the App is gone: its teardown may still write its settings there.
  struct RemovedAtEnd {
    std::filesystem::path path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  RemovedAtEnd folder_;

 public:
  std::ostringstream log;
  App app;
  RecordingMainWindow* window = nullptr;
  RecordingRenderHost* host = nullptr;
};

}  // namespace rk::app::testing
