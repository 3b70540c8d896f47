#pragma once
// The shell's one dialog window: opening the pending DialogRequest (the window it replaces is
// released first; the settings get the App's file chooser for their "Choose…" and the desktop
// registration for "Set default…", whose outcome becomes the toast, which the dialog shows too),
// releasing the window, and the changes the shell makes to an open dialog between its frames:
// the front, the busy mark, the password re-prompt and the turn of a Password Required dialog
// into Opening Archive once the archive open with the typed password has run half a second.
//
// Main thread only. A dialog that cannot be opened is reported on the core's diagnostics and
// answered as cancelled (or dismissed), so no flow waits for a window that never came.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "rk-app-core/engine/core_event.h"
#include "rk-app/dialogs/dialog_kinds.h"
#include "rk-app/dialogs/dialog_state.h"

namespace rk::app {

struct App;

// The refresh rate handed to a dialog: 1 / the display's frame interval, rounded, at least 1.
std::uint32_t dialog_refresh_rate(std::chrono::nanoseconds frame_interval);

// What the core is told when the user decided `choice` in a dialog of `kind` (the password and
// the question handed out go with a confirmation).
DialogOutcome dialog_outcome_for(DialogKind kind, DialogChoice choice, DialogState& state);

// Takes `pending_dialog` and opens it in place of the open dialog.
void open_pending_dialog(App& app);

// Closes the open dialog without a decision. A Settings window first hands over a value that a
// held control published but had not settled, so it is written all the same.
void release_dialog(App& app);

// Brings the open dialog to the front with the keyboard focus.
void focus_dialog(App& app);

// The typed password is being tried: Unlock is disabled until the open answers.
void mark_dialog_busy(App& app);

// An open Password Required dialog asks again: the typed password wiped, the error line shown,
// the field focused.
void reprompt_password(App& app, std::string_view error_line);

// The idle pass's look at the running archive open: once it has run kArchiveProgressDelay, an
// open Password Required dialog becomes Opening Archive in place, or the Opening Archive dialog
// is requested. The instant the pass must wake at to do so, when that is still to come.
std::optional<std::chrono::steady_clock::time_point> show_archive_progress(App& app);

}  // namespace rk::app
