#pragma once
// The main window and its GPU, made once when the loop starts: the refresh rate, the window
// (hidden, at its saved place when that still lies on a monitor), the current item decoded, the
// window shown with that picture drawn by the CPU, then its GL context, the renderer on its
// surface with the same picture and the first frame, the ring sized for it and the engine
// started (prefetch, the pending launch, the queued requests). The window is never shown before
// a frame has been drawn into it.
//
// Main thread only, on the event loop's thread.

#include <expected>
#include <string>

#include "rk-platform/event_loop.h"

namespace rk::app {

struct App;

inline constexpr std::uint32_t kDefaultWindowWidth = 1280;
inline constexpr std::uint32_t kDefaultWindowHeight = 800;

// The launch's work that needs no display, started before the display connection is made: a
// folder's listing, and the first picture's decode when its item is known (an explicit list) and
// the window's size is (a windowed start). create_main_window starts what is left.
void start_launch_work(App& app);

// Does nothing once the window exists. An error is fatal: the program cannot run without its
// window or GPU; the text begins with "failed to create window", "create surface", "no
// compatible GPU adapter", "request device" or "create renderer".
std::expected<void, std::string> create_main_window(App& app, platform::EventLoop& loop);

}  // namespace rk::app
