#pragma once
// Reading what the X server shows of a window, shared by GlWindow::capture and DisplayClient.
// Backend-internal: included only by *_linux.cpp files.

#include <X11/Xlib.h>

#include <expected>
#include <optional>
#include <string>

#include "gl_window.h"

namespace rk::platform {

// The window's inner area as RGBA8, after a sync with the server: the whole of it, or the part
// of the rectangle at (x, y) of width x height that lies inside it.
struct CaptureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
std::expected<WindowCapture, std::string> capture_x11_window(
    Display* display, Window window, std::optional<CaptureArea> area = std::nullopt);

}  // namespace rk::platform
