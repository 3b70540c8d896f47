#pragma once
// Drawing the open dialog from the idle pass, and handing what its frame decided to the core:
// the published Settings and Keymap (then the toolbar band and the main window follow), the
// Message dialog's archives check box (show_archives flipped, saved, the folder listed again),
// the toast an action of the dialog left for the main window, and the user's decision as the
// dialog's outcome.
//
// Main thread only. A dialog is drawn at most once an idle pass, and a redraw it wants at once
// waits one display frame after the last: an animating dialog never keeps the loop spinning.

#include <optional>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

struct App;

// Draws the dialog when it is due; the instant it is due next, none while it waits for input.
std::optional<Instant> run_dialog_frame_when_due(App& app);

// The core's toast as the open dialog shows it too (dialog_toast.h): when it came, faded or went
// since the dialog's last look, the instant the dialog is drawn again to show it; else none.
std::optional<Instant> follow_toast_in_dialog(App& app);

// What the last frame left in the dialog, taken and handed on.
void take_dialog_results(App& app);

// The toolbar band again after the Settings or the desktop's scale changed: stored, handed to the
// renderer and drawn when it changed.
void refresh_toolbar_inset(App& app);

}  // namespace rk::app
