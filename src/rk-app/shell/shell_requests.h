#pragma once
// The executor of the application core's ShellRequest queue: whatever the core needs of the
// window, the dialogs, the clipboard or the sound output, carried out in queue order after every
// main-window event, at the end of the idle work and at the end of the window's creation. With
// the operations that belong with it: the message dialog request and the archive prompt.
//
// Main thread only. Requests queued while a round runs are executed in the next round, at most
// 16 rounds a run; what is left waits for the next run.

#include <string_view>

#include "rk-app-core/commands/archive_open_outcome.h"

namespace rk::app {

struct App;

inline constexpr int kShellRequestRounds = 16;

// Executes the queue, then opens the pending dialog and times the run as the stage "drain".
void run_shell_requests(App& app);
// The queue alone, without the dialog or the timing.
void execute_queued_requests(App& app);

void request_message_dialog(App& app, std::string_view text, bool offer_hide_archives);

// The archive password prompt: a password question, an error message, or closing the dialog of
// an open that ended.
void apply_archive_outcome(App& app, ArchiveOpenOutcome outcome);

}  // namespace rk::app
