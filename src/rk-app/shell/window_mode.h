#pragma once
// Brings the main window into the state of the core's windowed flag (already switched by the
// full-screen action): quick full screen is an undecorated window covering its monitor, not the
// system's own full-screen mode; back to windowed, the saved rectangle returns when it still lies
// on a monitor, else the window takes 1280 x 800 where it stands.
//
// Main thread only.

namespace rk::app {

struct App;

void apply_window_mode(App& app);

}  // namespace rk::app
