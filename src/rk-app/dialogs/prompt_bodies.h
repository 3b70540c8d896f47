#pragma once
// The bodies of the five small dialogs: Confirm Delete, Message, Password Required, Ask About
// Image and Opening Archive. Each runs inside the dialog's central panel once per GUI pass, draws
// from the DialogState, writes the user's edits back into it, and (the two with a text field) may
// finish the dialog from the keyboard by setting the frame's choice to Confirmed.

#include "rk-app/dialogs/dialog_state.h"
#include "rk-ui/palette.h"

namespace rk::app {

// The trash icon, the message at 16 points wrapped, the error line when there is one (why the
// Trash refused the file), then "This operation cannot be undone.".
void confirm_delete_body(const rk::ui::Palette& palette, const DialogState& state);
// The warning icon, the message at 15 points, and the "Don't show archives" box when offered;
// Enter on the box sets `choice` to Confirmed, as it would on OK.
void message_body(const rk::ui::Palette& palette, DialogState& state, DialogChoice& choice);
// The lock icon, the message, the masked password field (disabled while busy) and the status
// row ("Checking…", the error line, or a blank line). Enter in the field confirms, even empty.
void password_body(const rk::ui::Palette& palette, DialogState& state, DialogChoice& choice);
// The question field, 4 rows; Ctrl+Enter confirms a question that is not blank.
void ask_image_body(const rk::ui::Palette& palette, DialogState& state, DialogChoice& choice);
// The progress line, the bar and its numbers ("Preparing…" before the total is known); asks for
// frames while it shows progress.
void progress_body(const rk::ui::Palette& palette, const DialogState& state);

// True when the text holds a character that is not Unicode white space.
bool has_visible_text(std::string_view text);

}  // namespace rk::app
