#pragma once
// The main window on the window layer: a GlWindow whose context the renderer draws with, and the
// event loop that carries its redraw requests.
//
// Main thread only. The loop must outlive the window; the renderer drawing into the window must
// be released before it (App's teardown does so).

#include "rk-app/shell/main_window.h"
#include "rk-platform/event_loop.h"
#include "rk-platform/gl_window.h"

namespace rk::app {

class PlatformMainWindow final : public MainWindow {
 public:
  PlatformMainWindow(platform::GlWindow window, platform::EventLoop& loop)
      : window_(std::move(window)), loop_(loop) {}

  platform::GlWindow& gl_window() { return window_; }

  std::uint32_t id() const override { return window_.window_id(); }
  void request_redraw() override { loop_.request_redraw(window_.window_id()); }
  void set_title(const std::string& title) override { window_.set_title(title); }
  void show() override { window_.show(); }
  void hide() override { window_.hide(); }
  void focus() override { window_.raise(); }
  bool minimized() const override { return window_.minimized(); }
  void restore() override { window_.restore(); }
  void set_decorated(bool decorated) override { window_.set_decorated(decorated); }
  std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const override {
    return window_.outer_position();
  }
  void set_outer_position(std::int32_t x, std::int32_t y) override {
    window_.set_outer_position(x, y);
  }
  std::pair<std::uint32_t, std::uint32_t> inner_size() const override {
    return window_.inner_size();
  }
  std::pair<std::uint32_t, std::uint32_t> outer_size() const override {
    return window_.outer_size();
  }
  // The window layer applies sizes later and reports them as resized events.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> request_inner_size(
      std::uint32_t width, std::uint32_t height) override {
    window_.request_inner_size(width, height);
    return std::nullopt;
  }
  // The desktop's scale: X11 windows have none of their own.
  float scale_factor() const override { return window_.scale_factor(); }
  void set_cursor(platform::CursorShape shape) override { platform::set_cursor_shape(shape); }
  std::optional<platform::DisplayRect> monitor() const override {
    return platform::display_rect_of(window_);
  }
  std::vector<platform::DisplayRect> monitors() const override { return platform::display_rects(); }

 private:
  platform::GlWindow window_;
  platform::EventLoop& loop_;
};

}  // namespace rk::app
