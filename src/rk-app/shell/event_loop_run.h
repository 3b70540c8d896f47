#pragma once
// The viewer's event loop: the idle work, then a sleep until the next event or the instant the
// idle work asked for, every event through the dispatch, until the quit path ends it.
//
// Main thread only. The main window must exist (create_main_window) before it runs.

#include "rk-platform/event_loop.h"

namespace rk::app {

struct App;

void run_event_loop(App& app, platform::EventLoop& loop);

}  // namespace rk::app
