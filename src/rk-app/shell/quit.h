#pragma once
// How the viewer leaves: the close button, Esc and the quit action end here. The window goes
// away at once, the engine's work is stopped and released, a settings save still waiting is
// written, and the loop is asked to end after the current event.
//
// Main thread only; calling it again is harmless.

namespace rk::app {

struct App;

void quit(App& app);

}  // namespace rk::app
