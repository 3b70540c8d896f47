#pragma once
// The button row of each dialog kind, laid out from the right edge leftward with 14 points
// between buttons, centred vertically in the dialog's bottom panel.
//
//   kind            from the right edge                    a click records
//   About           no row
//   Settings        "Done" (accent)                        Confirmed
//   ConfirmDelete   "Cancel", "Delete" (danger, focused)   Cancelled / Confirmed
//   Message         "OK" (accent, focused)                 Confirmed
//   Password        "Cancel", "Unlock" (accent)            Cancelled / Confirmed
//   AskImage        "Cancel", "Ask" (accent)               Cancelled / Confirmed
//   OpeningArchive  "Cancel"                               sets the cancel flag, Cancelled
//
// Unlock is disabled while the password is tried, Ask while the question is blank. A focused
// button takes the keyboard focus when no widget holds it, so Enter or Space presses it.

#include "rk-app/dialogs/dialog_state.h"
#include "rk-ui/palette.h"

namespace rk::app {

void button_row(const rk::ui::Palette& palette, DialogState& state, DialogChoice& choice);

}  // namespace rk::app
