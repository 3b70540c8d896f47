#pragma once
// What a dialog shows and what the user did in it: the fields that the dialog frame, the bodies
// and the shell read and write between frames. It owns no window or GPU resource, so a GUI pass
// can run on it without a window (the tests do).
//
// Main thread only. `archive_progress` is shared with the archive-opening thread: the dialog
// reads its counters and sets its cancel flag, nothing else.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "rk-app-core/engine/dialog_kind.h"
#include "rk-app/dialogs/dialog_kinds.h"
#include "rk-app/dialogs/password_buffer.h"
#include "rk-source/archive_limits.h"
#include "rk-source/secure_string.h"

namespace rk::app {

using DialogInstant = std::chrono::steady_clock::time_point;

// The Message dialog's archives check box.
enum class ArchiveCheckbox : std::uint8_t { Unticked = 0, Ticked = 1, NotOffered = 2 };

struct DialogModifiers {
  bool ctrl = false, shift = false, alt = false, logo = false;
};

struct DialogState {
  DialogKind kind = DialogKind::Message;  // may change once, from Password to OpeningArchive
  bool dark = true;                       // the theme chosen at open

  std::string text;                       // the dialog's message
  PasswordBuffer password;                // the Password dialog's edit buffer
  // The Password dialog's error line; in Confirm Delete, why the Trash refused the file.
  std::optional<std::string> error_line;
  // The password handed out by a confirmed Password dialog, until the shell takes it.
  std::optional<rk::source::SecureString> password_out;
  std::string question;                     // the Ask About Image dialog's edit buffer
  std::optional<std::string> question_out;  // handed out by a confirmed Ask About Image dialog
  rk::source::ArchiveProgressHandle archive_progress;  // Opening Archive; null when none

  std::optional<DialogInstant> redraw_at;  // when the frame wants to be drawn again
  bool redraw_requested = false;           // the frame wants to be drawn again at once

  bool busy = false;         // the typed password is being tried
  bool focus_first = false;  // the text field takes the keyboard focus in the next frame
  ArchiveCheckbox archive_checkbox = ArchiveCheckbox::NotOffered;
  ArchiveCheckbox archive_checkbox_seen = ArchiveCheckbox::Unticked;
  DialogChoice choice = DialogChoice::Open;  // the outcome recorded by the last frame
  DialogModifiers modifiers;                 // kept by the shell for the key capture

  // Empties the typed password (every byte of the buffer zeroed).
  void wipe_password() { password.wipe(); }
  // Zeroes and frees the handed-out password.
  void wipe_password_out() { password_out.reset(); }
};

// Records a frame's decision: a choice other than Open becomes `choice`; a confirmed Password
// dialog hands out a copy of the typed password (the buffer keeps it), a confirmed Ask About
// Image dialog a copy of the question. A frame whose choice is Open changes nothing.
void record_choice(DialogState& state, DialogChoice frame_choice);

}  // namespace rk::app
