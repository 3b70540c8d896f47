#pragma once
// The main window and its GPU, made once when the loop starts: the refresh rate, the window
// (hidden, at its saved place when that still lies on a monitor), the current item decoded on
// this thread, the renderer on the window's surface with that picture, the first frame, then the
// window shown, the ring sized for it and the engine started (prefetch, the pending launch, the
// queued requests). The window is never shown before a frame has been drawn into it.
//
// Main thread only, on the event loop's thread.

#include <expected>
#include <string>

#include "rk-platform/event_loop.h"

namespace rk::app {

struct App;

inline constexpr std::uint32_t kDefaultWindowWidth = 1280;
inline constexpr std::uint32_t kDefaultWindowHeight = 800;

// Does nothing once the window exists. An error is fatal: the program cannot run without its
// window or GPU; the text begins with "failed to create window", "create surface", "no
// compatible GPU adapter", "request device" or "create renderer".
std::expected<void, std::string> create_main_window(App& app, platform::EventLoop& loop);

}  // namespace rk::app
