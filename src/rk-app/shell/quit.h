#pragma once
// How the viewer leaves: the close button, Esc, the quit action and an interrupt or terminate
// signal end here. The window goes away at once, the single-instance hold is released (a launch
// from now on opens its own window), the engine's work is stopped and released, a settings save
// still waiting is written, and the loop is asked to end after the current event; main's
// teardown after it has a deadline (main.cpp).
//
// Main thread only; calling it again is harmless.

namespace rk::app {

struct App;

void quit(App& app);

}  // namespace rk::app
