#pragma once
// The one handler through which the event loop delivers everything to the shell: the main
// window's events become CoreEvents for the application core or are handled by the shell itself
// (close, Esc, dropped files, resize, redraw); the open dialog window's events go to the dialog
// (dialog_events.h); after each of them the ShellRequest queue runs. Events of other windows
// only run the queue. With the two operations the dispatch shares with
// the executor: opening a classified list of paths, and a new main-window size.
//
// Main thread only, inside the event loop.

#include <cstdint>
#include <optional>

#include "rk-app-core/engine/open_plan.h"
#include "rk-platform/event_loop.h"

namespace rk::app {

struct App;

// The Esc quit guard: an Esc within this time of closing a dialog or opening paths does not quit.
inline constexpr std::chrono::milliseconds kEscQuitGuard{300};

void dispatch_loop_event(App& app, platform::LoopEvent& event);
void dispatch_window_event(App& app, platform::WindowEvent& event);

// Opens what an open dialog or a drop asked for (none: the dialog gave nothing); either way the
// held keys are forgotten and the Esc quit guard armed.
void open_paths(App& app, std::optional<LaunchTarget> target);

// The desktop's new scale for the main window: the core's HUD and the overlay's panels are drawn
// at it and the band at the top follows it. The window keeps its size in pixels: the picture
// fills the same area as before.
void on_main_window_rescaled(App& app, float scale);

// The main window's new inner size: the core's viewport, the toolbar band, a frame when the
// viewport changed, and the remembered geometry.
void on_main_window_resized(App& app, std::uint32_t width, std::uint32_t height);

}  // namespace rk::app
