/*
 * Drains the core's request queue in batches and hands each request to the one lambda that matches
 * its type. A lambda either acts at once on the window, a sound or the core, or leaves a value on
 * App, such as exit_requested, wake_deadline or context_menu, for other code to pick up. Dialog
 * asks take the second way: they fill the single pending_dialog slot, and run_shell_requests opens
 * what stands there once the queue has been run. Archive outcomes use the same slot, whether they
 * come from an OpenArchive request here or from another caller.
 */
#include "rk-app/shell/shell_requests.h"

#include <fmt/format.h>

#include <chrono>

#include "rk-app-core/settings/settings_file.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/audio_track_switch.h"
#include "rk-app/shell/clipboard_copy.h"
#include "rk-app/shell/context_menu.h"
#include "rk-app/shell/dialog_frames.h"
#include "rk-app/shell/dialog_slot.h"
#include "rk-app/shell/event_dispatch.h"
#include "rk-app/shell/file_manager_reveal.h"
#include "rk-app/shell/open_choosers.h"
#include "rk-app/shell/quit.h"
#include "rk-app/shell/window_geometry.h"
#include "rk-app/shell/window_mode.h"
#include "rk-core/overloaded.h"
#include "rk-platform/product.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

using rk::core::Overloaded;

// The pointer is followed unchecked, so core.diagnostics must be set before an archive failure is
// reported.
std::ostream& diag(App& app) { return *app.core.diagnostics; }

// The archive's name in the password question: its last component, or "this archive".
std::string archive_display_name(const std::filesystem::path& archive) {
  // The fallback covers a name that path_utf8 gives no text for and an empty last component, as
  // with "/".
  if (auto name = platform::path_utf8(archive.filename()); name && !name->empty()) return *name;
  return "this archive";
}

// The setting is flipped first: the save and the inset that follow must both see the new value.
// The redraw comes last, when the inset is already up to date.
void toggle_toolbar(App& app) {
  AppCore& core = app.core;
  core.settings.show_toolbar = !core.settings.show_toolbar;
  core.save_settings_file();
  refresh_toolbar_inset(app);
  app.overlay_needs_redraw = true;
  if (app.main_window) app.main_window->request_redraw();
}

// Looks at the dialog that is open, not at one still waiting in pending_dialog; false when none is
// open.
bool dialog_of_kind_open(const App& app, DialogKind kind) {
  return app.dialog && app.dialog->state.kind == kind;
}

// Shared by the two ways of asking again: the reprompt of an open password dialog and the detail
// line of a new one.
constexpr std::string_view kWrongPassword = "Incorrect password. Please try again.";

// A sound thread that cannot start leaves the picture on its own clock.
// The clip plays from the offset (never before its start); a sound that cannot start stays
// silent.
void start_live_photo_sound(App& app, const shell::StartLivePhotoAudio& start) {
  if (!app.live_photo_sound.start(start.path, 0, false)) return;
  // The seek goes out before the play, so that the sound begins at the offset and not at the
  // clip's start. An offset of 1.5 s sends a seek and a play; zero or a negative offset sends the
  // play alone.
  if (start.offset > Duration::zero()) app.live_photo_sound.send(AudioSeek{start.offset});
  app.live_photo_sound.send(AudioPlay{});
}

// Takes the request by mutable reference because the source is moved into the sound. The session
// number is still valid after that move, and on failure it goes into the kAudioFailed report,
// which tells the video session which start has failed. Without a video there is nobody to tell.
void start_video_sound(App& app, shell::StartVideoAudio& start) {
  if (app.video_sound.start(std::move(start.source), start.session, start.muted)) return;
  if (app.core.video) {
    app.core.video->session.sync_to_audio({Duration::zero(), start.session, kAudioFailed},
                                          app.core.frame_time);
  }
}

// The request is mutable so that OpenArchive and StartVideoAudio can give up their contents; it is
// spent afterwards. There is no catch-all lambda, so a new request type needs a lambda of its own
// here before this compiles, even if that does nothing.
void execute(App& app, ShellRequest& request) {
  AppCore& core = app.core;
  // May be null; the requests that need the window then do nothing.
  MainWindow* window = app.main_window.get();
  std::visit(
      Overloaded{
          [&](const shell::RequestRedraw&) {
            if (window) window->request_redraw();
          },
          [&](const shell::SetWakeDeadline& wake) { app.wake_deadline = wake.at; },
          [&](const shell::SetTitle& title) {
            if (window) window->set_title(title.title);
          },
          [&](const shell::SetCursor& cursor) { app.requested_cursor = cursor.kind; },
          [&](const shell::ApplyWindowMode&) { apply_window_mode(app); },
          [&](const shell::HideWindow&) {
            if (window) window->hide();
          },
          [&](const shell::ExitLoop&) { app.exit_requested = true; },
          [&](const shell::OpenFileDialog& open) { run_open_file_chooser(app, open.start_folder); },
          [&](const shell::OpenFolderDialog& open) {
            run_open_folder_chooser(app, open.start_folder);
          },
          [&](shell::OpenArchive& open) {
            ArchiveOpenOutcome outcome = core.start_archive_open(std::move(open.archive), open.flag,
                                                                 std::move(open.password));
            // An open that is settled at once gets its prompt, error or closing here. Pending
            // means there is no result to apply yet.
            if (!std::holds_alternative<archive_outcome::Pending>(outcome)) {
              apply_archive_outcome(app, std::move(outcome));
            }
          },
          [&](const shell::StartScan& scan) { core.start_scan(scan); },
          [&](const shell::OpenDialog& open) {
            if (!open.kind) return;
            // A second ask for the kind already on screen brings that dialog forward and leaves
            // pending_dialog alone. With another kind open the ask still goes to the slot.
            if (dialog_of_kind_open(app, *open.kind)) {
              focus_dialog(app);
              return;
            }
            app.pending_dialog = dialog_request::Dialog{{}, {}, false, *open.kind};
          },
          [&](const shell::ConfirmPermanentDelete& confirm) {
            // The reason becomes the dialog's detail line, below the question. Like the other
            // asks, this one overwrites whatever was waiting in the slot.
            app.pending_dialog = dialog_request::Dialog{
                fmt::format("Permanently delete \u2018{}\u2019?", confirm.file_name),
                confirm.reason, false, DialogKind::ConfirmDelete};
          },
          [&](const shell::CloseDialog&) { release_dialog(app); },
          [&](const shell::MarkDialogBusy&) { mark_dialog_busy(app); },
          [&](const shell::CancelScan&) { core.listing_job.cancel(); },
          [&](const shell::CancelArchiveOpen&) { core.cancel_archive_open(); },
          // The menu bar joins with the menus.
          [&](const shell::SetMenuState& menu) {
            if (app.menu_bar) apply_menu_state(*app.menu_bar, menu.state);
          },
          [&](const shell::RefreshOverlay&) { app.overlay_needs_redraw = true; },
          [&](const shell::ShowMessage& message) {
            request_message_dialog(app, message.text, false);
          },
          [&](const shell::CopyToClipboard& copy) { copy_to_clipboard(app, copy.payload); },
          // The file manager shows the file (or at least its folder) on a job of its own; only a
          // failure says anything.
          [&](const shell::RevealInExplorer& reveal) { start_reveal(app, reveal.path); },
          // The overlay pass shows the context menu at the pointer.
          [&](const shell::ShowContextMenu& flags) {
            if (window) app.context_menu = context_menu_items(flags);
          },
          // A request the sound cannot carry out does nothing.
          [&](const shell::StartLivePhotoAudio& start) { start_live_photo_sound(app, start); },
          [&](const shell::StopLivePhotoAudio&) { app.live_photo_sound.stop(); },
          [&](const shell::PauseLivePhotoAudio&) { app.live_photo_sound.send(AudioPause{}); },
          [&](const shell::ResumeLivePhotoAudio&) { app.live_photo_sound.send(AudioPlay{}); },
          [&](shell::StartVideoAudio& start) { start_video_sound(app, start); },
          [&](const shell::SwitchVideoAudioTrack& to) { switch_audio_track(app, to.row); },
          [&](const shell::StopVideoAudio&) { app.video_sound.stop(); },
          [&](const shell::PauseVideoAudio&) { app.video_sound.send(AudioPause{}); },
          [&](const shell::SeekVideoAudio& seek) {
            app.video_sound.send(AudioSeek{seek.position});
          },
          [&](const shell::ResumeVideoAudio&) { app.video_sound.send(AudioPlay{}); },
          [&](const shell::SetVideoAudioMuted& mute) {
            app.video_sound.send(AudioSetMuted{mute.muted});
          },
          [&](const shell::RunShellAction& run) {
            // These two actions are the ones carried out here; another action falls through
            // without effect. What quit queues runs in the next round of the same run.
            if (run.action == Action::Quit) {
              quit(app);
            } else if (run.action == Action::ToggleToolbar) {
              toggle_toolbar(app);
            }
          },
          // The alternative playback kind's requests are taken and dropped.
          []<int Code>(const shell::AltPlaybackReserved<Code>&) {},
          [](const shell::AltPlaybackPause&) {},
          [](const shell::AltPlaybackResume&) {},
          [](const shell::AltPlaybackSeek&) {},
          [](const shell::AltPlaybackStep&) {},
          [](const shell::AltPlaybackSetMuted&) {},
          [](const shell::AltPlaybackStop&) {},
      },
      request);
}

// Closes the two dialogs that belong to an archive open. A dialog of another kind, such as the
// settings, stays when an open ends behind it.
void release_archive_dialog(App& app) {
  if (dialog_of_kind_open(app, DialogKind::Password) ||
      dialog_of_kind_open(app, DialogKind::OpeningArchive)) {
    release_dialog(app);
  }
}

}  // namespace

void execute_queued_requests(App& app) {
  for (int round = 0; round < kShellRequestRounds && !app.core.shell_requests.empty(); ++round) {
    // The queue is emptied before its requests run, because a handler may queue more: appending to
    // the container being looped over could invalidate the loop's iterators. The new requests form
    // the next batch, and the bound on rounds keeps requests that queue each other from holding up
    // the main thread for good.
    ShellRequestQueue batch = std::exchange(app.core.shell_requests, {});
    for (ShellRequest& request : batch) execute(app, request);
  }
}

void run_shell_requests(App& app) {
  const auto started = std::chrono::steady_clock::now();
  execute_queued_requests(app);
  // Opened after the drain, so that of several asks in one run just the last one reaches the
  // screen. The time recorded below includes this opening.
  if (app.pending_dialog) open_pending_dialog(app);
  record_stage(app.core.metrics, stage::kDrain,
               std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now() - started));
}

// Opens nothing itself: the message replaces whatever waits in the slot. The text is copied, so
// the view has to last no longer than this call.
void request_message_dialog(App& app, std::string_view text, bool offer_hide_archives) {
  app.pending_dialog =
      dialog_request::Dialog{std::string(text), {}, offer_hide_archives, DialogKind::Message};
}

void apply_archive_outcome(App& app, ArchiveOpenOutcome outcome) {
  std::visit(Overloaded{
                 [](const archive_outcome::Pending&) {},
                 // The Opening Archive or Password Required dialog of the open, when one is
                 // open, closes.
                 [&](const archive_outcome::Opened&) { release_archive_dialog(app); },
                 [&](const archive_outcome::Cancelled&) { release_archive_dialog(app); },
                 [&](archive_outcome::NeedsPassword& ask) {
                   // Recorded before either way of asking, so that the answer finds the archive
                   // and flag it belongs to. The path is copied, not moved, because the question
                   // below still needs its name.
                   app.core.password_archive = PasswordArchive{ask.archive, ask.flag};
                   // A password dialog already on screen is used again: it shows the error if the
                   // last password was wrong, and takes the focus. A new dialog is requested just
                   // when none is open; for /x/secret.zip it names “secret.zip” and carries the
                   // error as its detail.
                   if (dialog_of_kind_open(app, DialogKind::Password)) {
                     if (ask.wrong) reprompt_password(app, kWrongPassword);
                     focus_dialog(app);
                     return;
                   }
                   app.pending_dialog = dialog_request::Dialog{
                       fmt::format("Enter the password for\n\u201c{}\u201d",
                                   archive_display_name(ask.archive)),
                       ask.wrong ? std::string(kWrongPassword) : std::string(), false,
                       DialogKind::Password};
                 },
                 [&](const archive_outcome::Failed& failed) {
                   const std::string text = archive_error_message(failed.error);
                   diag(app) << fmt::format("{}: {}\n", platform::kProductName, text);
                   // The same text goes to the diagnostics and to the dialog. An archive without
                   // images is the one failure that also offers to hide archives.
                   request_message_dialog(app, text,
                                          failed.error.kind == rk::source::ArchiveErrorKind::Empty);
                 },
             },
             outcome);
}

}  // namespace rk::app
