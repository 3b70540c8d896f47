// What a dialog window's answer does to the core: each outcome becomes state changes and
// ShellRequests, queued in order without de-duplication.

#include <chrono>

#include "rk-app-core/engine/app_core.h"
#include "rk-core/overloaded.h"

namespace rk::app {

namespace {

using rk::core::Overloaded;

// An Esc this soon after a dialog closed does not quit the viewer.
constexpr std::chrono::milliseconds kEscQuitGuard{300};

}  // namespace

void AppCore::apply_dialog_outcome(DialogOutcome outcome) {
  auto& queue = shell_requests;
  std::visit(
      Overloaded{
          [&](dialog::Closed& closed) {
            esc_quit_guard = frame_time + kEscQuitGuard;
            // Only the dialogs of an archive open speak for it: closing Settings, About or a
            // Message leaves an archive that is still opening alone.
            if (closed.kind == DialogKind::Password || closed.kind == DialogKind::OpeningArchive) {
              queue.push_back(shell::CancelArchiveOpen{});
              launch_archive.reset();  // opened again later, it keeps to its own start
            }
            queue.push_back(shell::CloseDialog{});
            awaiting_delete_confirmation.reset();
            password_archive.reset();
          },
          [&](dialog::PasswordEntered& entered) {
            if (password_archive && entered.password) {
              // The dialog stays open, marked busy, until the archive open answers.
              queue.push_back(shell::MarkDialogBusy{});
              queue.push_back(shell::OpenArchive{password_archive->path, password_archive->flag,
                                                 std::move(entered.password)});
            } else {
              queue.push_back(shell::CloseDialog{});
              entered.password.reset();  // wiped as it is released
            }
          },
          [&](dialog::PasswordCancelled&) {
            queue.push_back(shell::CloseDialog{});
            password_archive.reset();
            launch_archive.reset();
          },
          [&](dialog::QuestionAsked& asked) {
            queue.push_back(shell::CloseDialog{});
            ask_about_image(std::move(asked.question));
          },
          [&](dialog::SettingsEdited& edited) {
            if (edited.settings) {
              apply_settings(std::move(*edited.settings));
              // Written once the value settles, not on every frame of a drag.
              if (edited.settled) settings_save_at = frame_time;
            }
            if (edited.keymap) set_keymap(std::move(*edited.keymap));
          },
          [&](dialog::SettingsDone&) { queue.push_back(shell::CloseDialog{}); },
          [&](dialog::ArchiveOpenCancelled&) {
            queue.push_back(shell::CancelArchiveOpen{});
            queue.push_back(shell::CloseDialog{});
            password_archive.reset();
            launch_archive.reset();
          },
          [&](dialog::DeleteAnswered& answered) {
            queue.push_back(shell::CloseDialog{});
            // The file the dialog named, whatever the list holds at that index by now.
            const auto asked = std::exchange(awaiting_delete_confirmation, std::nullopt);
            if (answered.confirmed && asked) delete_file(asked->item, asked->path, true);
          },
          [&](dialog::Dismissed&) { queue.push_back(shell::CloseDialog{}); },
      },
      outcome);
}

}  // namespace rk::app
