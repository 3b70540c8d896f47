#pragma once
// MainWindow: what the shell does to its main window, in its own terms. The program's window is
// a PlatformMainWindow (platform_main_window.h) over the window layer; tests hand the shell a
// recording one.
//
// Main thread only. Sizes and positions are physical pixels; requests take effect when the
// system applies them, and the window then reports its new size or position as an event.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rk-platform/cursor_shape.h"
#include "rk-platform/displays.h"

namespace rk::app {

class MainWindow {
 public:
  virtual ~MainWindow() = default;

  // The window layer's id of the window: events carry it.
  virtual std::uint32_t id() const = 0;
  // A redraw event for the window at the next pass of the loop.
  virtual void request_redraw() = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Raises the window and asks for the keyboard focus.
  virtual void focus() = 0;
  virtual bool minimized() const = 0;
  virtual void restore() = 0;
  virtual void set_decorated(bool decorated) = 0;
  virtual std::optional<std::pair<std::int32_t, std::int32_t>> outer_position() const = 0;
  virtual void set_outer_position(std::int32_t x, std::int32_t y) = 0;
  virtual std::pair<std::uint32_t, std::uint32_t> inner_size() const = 0;
  // The size with the frame the system draws around the window.
  virtual std::pair<std::uint32_t, std::uint32_t> outer_size() const = 0;
  // The new size when the system applied it at once; none when it arrives later as an event.
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> request_inner_size(
      std::uint32_t width, std::uint32_t height) = 0;
  // Physical pixels per logical pixel.
  virtual float scale_factor() const = 0;
  virtual void set_cursor(platform::CursorShape shape) = 0;
  // The full rectangle of the monitor the window is on.
  virtual std::optional<platform::DisplayRect> monitor() const = 0;
  // Every monitor's full rectangle, the primary one first.
  virtual std::vector<platform::DisplayRect> monitors() const = 0;
};

}  // namespace rk::app
