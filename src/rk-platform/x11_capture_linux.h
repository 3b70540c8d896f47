#pragma once
// Reading what the X server shows of a window, shared by GlWindow::capture and DisplayClient.
// Backend-internal: included only by *_linux.cpp files.

#include <X11/Xlib.h>

#include <expected>
#include <string>

#include "gl_window.h"

namespace rk::platform {

// The window's whole inner area as RGBA8, after a sync with the server.
std::expected<WindowCapture, std::string> capture_x11_window(Display* display, Window window);

}  // namespace rk::platform
