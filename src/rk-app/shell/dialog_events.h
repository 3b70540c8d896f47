#pragma once
// The events of the open dialog window, as the shell routes them: its modifier keys kept for the
// settings window's key capture, a key pressed while the Shortcuts page waits for a chord bound
// there, Esc and the close button handed to the core as the dialog's dismissal, and everything
// else fed to the dialog's GUI, which is drawn again when the event changed what it shows.
//
// Main thread only. The frame itself is drawn by the idle pass (dialog_frames.h).

#include "rk-platform/event_loop.h"

namespace rk::app {

struct App;

// True when the event belongs to the open dialog window.
bool is_dialog_event(const App& app, const platform::WindowEvent& event);

// Handles an event of the open dialog window.
void dispatch_dialog_event(App& app, platform::WindowEvent& event);

}  // namespace rk::app
