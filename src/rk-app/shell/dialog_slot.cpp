/*
 * Works on a single slot, app.dialog. open_pending_dialog empties app.pending_dialog into a plan,
 * releases the current window, opens the next one and fills in its state, while the other entry
 * points edit that state in place and request a redraw. Answers reach the core as event::Dialog
 * values, their outcome picked by dialog_outcome_for when a window fails to open.
 * show_archive_progress runs from the idle pass and either converts an open password window or
 * leaves a request for open_pending_dialog; app.shown_archive_progress ties the two together, so
 * one archive open is not announced twice.
 */
#include "rk-app/shell/dialog_slot.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "rk-app/dialogs/dialog_window.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/desktop_registration.h"
#include "rk-core/overloaded.h"
#include "rk-platform/linux_texts.h"
#include "rk-platform/product.h"
#include "rk-source/folder_tree/folder_tree_rows.h"

namespace rk::app {

namespace {

using rk::core::Overloaded;

// Without a position there is no geometry at all, but a missing monitor only leaves the monitor
// fields at their defaults.
std::optional<MainWindowGeometry> main_window_geometry(const MainWindow& window) {
  const auto position = window.outer_position();
  if (!position) return std::nullopt;
  const auto [width, height] = window.outer_size();
  MainWindowGeometry geometry{double(position->first), double(position->second), double(width),
                              double(height), double(window.scale_factor())};
  if (const auto monitor = window.monitor()) {
    geometry.monitor_x = monitor->x;
    geometry.monitor_y = monitor->y;
    geometry.monitor_size = std::pair{double(monitor->width), double(monitor->height)};
  }
  return geometry;
}

// The request as the window to open: its kind and text, and what is set once it is open.
struct DialogPlan {
  DialogKind kind = DialogKind::Message;
  std::string text;
  // When not empty it becomes the window's error line, and on a Password plan it also marks a
  // repeated prompt.
  std::string detail;
  bool offer_hide_archives = false;
  rk::source::ArchiveProgressHandle progress;
};

DialogPlan plan_of(DialogRequest request) {
  // The visitors take the alternatives by non-const reference, so the strings and the progress
  // handle are moved out of the by-value request.
  return std::visit(
      Overloaded{
          [](dialog_request::Dialog& d) {
            return DialogPlan{d.kind, std::move(d.text), std::move(d.detail), d.offer_hide_archives,
                              nullptr};
          },
          [](dialog_request::OpeningArchive& o) {
            return DialogPlan{
                DialogKind::OpeningArchive, std::move(o.label), {}, false, std::move(o.progress)};
          },
      },
      request);
}

// The settings' "Choose…": the App's chooser, the one the open dialogs use (the desktop portal's,
// else zenity's), asked for a folder.
FolderChoice choose_settings_folder(App& app, const std::optional<std::filesystem::path>& start) {
  // The result has three forms: an error text, an empty optional for a cancelled chooser, or the
  // first path picked.
  if (!app.file_chooser) return std::unexpected(std::string(platform::texts::kNoFileChooser));
  auto picked = app.file_chooser->choose(
      {.folder = true, .start_folder = start.value_or(std::filesystem::path()), .filters = {}});
  if (!picked) {
    *app.core.diagnostics << fmt::format("folder chooser failed: {}\n", picked.error().text());
    return std::unexpected(picked.error().text());
  }
  if (picked->empty()) return FolderChoice(std::nullopt);  // cancelled
  return FolderChoice(std::move(picked->front()));
}

// The settings' "Set default…": its outcome is the toast (which the settings window shows too),
// and a failure is also written to the diagnostics.
void set_default_viewer(App& app) {
  const DefaultViewerResult result = make_viewer_default();
  if (!result) *app.core.diagnostics << fmt::format("set default failed: {}\n", result.error());
  app.dialog_toast = default_viewer_toast(result);
}

// A dialog that could not open answers as its Cancel button would; nothing waits on the
// Opening Archive dialog (the open goes on without it), so it answers nothing.
void answer_unopened(App& app, DialogKind kind) {
  if (kind == DialogKind::OpeningArchive) return;
  // No window exists here, so a blank state stands in. For example, ConfirmDelete answers
  // DeleteAnswered{false} and Password answers PasswordCancelled.
  DialogState state;
  state.kind = kind;
  app.core.handle_event(event::Dialog{dialog_outcome_for(kind, DialogChoice::Cancelled, state)});
}

}  // namespace

std::uint32_t dialog_refresh_rate(std::chrono::nanoseconds frame_interval) {
  // Whole seconds and the remainder are converted separately, then added. 16,666,667 ns gives 0 +
  // 0.016666667 s, whose inverse of about 59.99 rounds to 60. A zero or negative interval gives 1.
  const float seconds = float(frame_interval.count() / 1'000'000'000) +
                        float(frame_interval.count() % 1'000'000'000) / 1e9f;
  const double rate = seconds > 0 ? std::round(1.0 / double(seconds)) : 1.0;
  // Written as a negation so that NaN would land here too. A 4 s interval gives 0.25, which rounds
  // to 0 and is raised to 1.
  if (!(rate >= 1.0)) return 1;
  // Converting a double beyond the target's range is undefined behaviour, so the limit is applied
  // before the cast.
  if (rate >= double(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t(rate);
}

DialogOutcome dialog_outcome_for(DialogKind kind, DialogChoice choice, DialogState& state) {
  const bool confirmed = choice == DialogChoice::Confirmed;
  switch (kind) {
    case DialogKind::About:
    case DialogKind::Message:
      return dialog::Dismissed{};
    case DialogKind::Settings:
      // Done and cancel answer alike, because edited values travel separately as SettingsEdited.
      return dialog::SettingsDone{};
    case DialogKind::ConfirmDelete:
      return dialog::DeleteAnswered{confirmed};
    case DialogKind::Password:
      // The exchange leaves password_out empty, so the state no longer holds what was handed out.
      // A cancelled prompt does not touch it.
      if (confirmed) return dialog::PasswordEntered{std::exchange(state.password_out, {})};
      return dialog::PasswordCancelled{};
    case DialogKind::AskImage:
      if (confirmed) {
        // A confirmation with no question set is sent as an empty string.
        return dialog::QuestionAsked{std::exchange(state.question_out, {}).value_or("")};
      }
      return dialog::Dismissed{};
    case DialogKind::OpeningArchive:
      return dialog::ArchiveOpenCancelled{};
  }
  return dialog::Dismissed{};
}

void open_pending_dialog(App& app) {
  if (!app.pending_dialog) return;
  // The slot is emptied before anything else runs, so a request is taken once, and one placed
  // during the release below would stay for a later call.
  DialogPlan plan = plan_of(*std::exchange(app.pending_dialog, std::nullopt));
  // One dialog at a time: the open one goes first, whatever becomes of the new one.
  release_dialog(app);

  AppCore& core = app.core;
  // Built after release_dialog, so edits still held by a closing settings window reach the core
  // first. Settings and keymap are passed as pointers into the core, and detail is copied because
  // it is read again below.
  DialogOpenRequest request{
      .kind = plan.kind,
      .refresh_rate = dialog_refresh_rate(core.refresh_period),
      .text = std::move(plan.text),
      .error_line = plan.detail.empty() ? std::nullopt : std::optional<std::string>(plan.detail),
      .settings = &core.settings,
      .keymap = &core.keymap,
      .system_dark = core.os_dark};
  if (app.main_window) {
    request.main_window = main_window_geometry(*app.main_window);
    request.owner = app.main_window->id();
  }
  auto opened = open_dialog_window(request);
  if (!opened) {
    *core.diagnostics << fmt::format("{}: the \u201c{}\u201d window could not open: {}\n",
                                     platform::kProductName, dialog_kind_info(plan.kind).title,
                                     opened.error());
    // The old window is already gone, so app.dialog stays empty on this path.
    answer_unopened(app, plan.kind);
    return;
  }
  app.dialog = std::move(*opened);
  // Both callbacks capture app by reference, so the App must outlive the window that holds them.
  app.dialog->services.set_default_viewer = [&app] { set_default_viewer(app); };
  app.dialog->services.pick_folder = [&app](const std::optional<std::filesystem::path>& start) {
    return choose_settings_folder(app, start);
  };
  DialogState& state = app.dialog->state;
  if (plan.progress) {
    state.archive_progress = std::move(plan.progress);
    // Marks this open as shown, which makes show_archive_progress return early for the same
    // handle.
    app.shown_archive_progress = state.archive_progress;
  }
  if (plan.offer_hide_archives) state.archive_checkbox = ArchiveCheckbox::Unticked;
  if (plan.kind == DialogKind::Password && !plan.detail.empty()) {
    // Asked again: the field takes the focus once more.
    state.wipe_password();
    state.busy = false;
    state.focus_first = true;
  }
  state.redraw_requested = true;
}

void release_dialog(App& app) {
  if (!app.dialog) return;
  // Taken out of the slot first: while the core handles the event below, app.dialog is already
  // null, and a nested release would return at once. The window itself lives until
  // drop_dialog_window.
  std::unique_ptr<DialogWindow> dialog = std::move(app.dialog);
  if (dialog->state.kind == DialogKind::Settings) {
    SettingsWindowState& settings = dialog->settings;
    // Must come before the pending values are read, since it settles what a held control left
    // behind.
    settle_on_close(settings);
    auto edited = std::exchange(settings.pending_settings, std::nullopt);
    auto keymap = std::exchange(settings.pending_keymap, std::nullopt);
    // Either value alone is enough to send the event; the other then goes along as an empty
    // optional.
    if (edited || keymap) {
      app.core.handle_event(
          event::Dialog{dialog::SettingsEdited{std::move(edited), std::move(keymap), true}});
    }
  }
  drop_dialog_window(std::move(dialog));
}

void focus_dialog(App& app) {
  if (!app.dialog) return;
  app.dialog->window->raise();
  app.dialog->state.redraw_requested = true;
}

void mark_dialog_busy(App& app) {
  if (!app.dialog) return;
  // Cleared again by reprompt_password, or when show_archive_progress converts the window.
  app.dialog->state.busy = true;
  app.dialog->state.redraw_requested = true;
}

void reprompt_password(App& app, std::string_view error_line) {
  if (!app.dialog) return;
  DialogState& state = app.dialog->state;
  // The kind is not checked here, so the caller must know that the open dialog is a password
  // prompt.
  state.wipe_password();
  state.error_line = std::string(error_line);
  state.busy = false;
  state.focus_first = true;
  // Also requests the redraw that shows the new error line.
  focus_dialog(app);
}

std::optional<std::chrono::steady_clock::time_point> show_archive_progress(App& app) {
  AppCore& core = app.core;
  if (!core.archive_job) return std::nullopt;
  const auto& busy = core.listing_job.busy();
  // The started check also guards the dereference below; other kinds of listing work get no
  // progress dialog.
  if (!busy.started || busy.kind != rk::source::BusyKind::ArchiveOpen) return std::nullopt;
  const auto due = *busy.started + kArchiveProgressDelay;
  // With a delay of half a second, an open started at 10.0 s and looked at on 10.2 s returns 10.5
  // s. At exactly 10.5 s the comparison fails and the dialog is due.
  if (core.frame_time < due) return due;

  const rk::source::ArchiveProgressHandle& progress = core.archive_job->progress;
  // Shown once for an open: a dialog the user closed stays closed.
  if (!progress || app.shown_archive_progress == progress) return std::nullopt;
  const auto* pending = app.pending_dialog
                            ? std::get_if<dialog_request::OpeningArchive>(&*app.pending_dialog)
                            : nullptr;
  if (pending) return std::nullopt;
  const auto shown = core.archive_open_progress();
  if (!shown) return std::nullopt;
  const std::string text = fmt::format("Opening \u201c{}\u201d\u2026", shown->label);
  // Recorded before the branches, so whichever one is taken, later passes stop at the handle
  // comparison above.
  app.shown_archive_progress = progress;
  if (app.dialog && app.dialog->state.kind == DialogKind::Password) {
    DialogWindow& dialog = *app.dialog;
    // Changing the kind in place keeps the window and sends no PasswordCancelled. From here on, a
    // decision made in it maps to ArchiveOpenCancelled.
    dialog.state.kind = DialogKind::OpeningArchive;
    dialog.state.text = text;
    dialog.state.archive_progress = progress;
    dialog.state.busy = false;
    // The password field's contents are not needed once the window shows progress, so they are
    // wiped with the change.
    dialog.state.wipe_password();
    retitle_dialog(dialog);
    dialog.state.redraw_requested = true;
    return std::nullopt;
  }
  if (app.dialog && app.dialog->state.kind == DialogKind::OpeningArchive) return std::nullopt;
  // Nothing opens here; the request waits until open_pending_dialog takes it.
  app.pending_dialog = dialog_request::OpeningArchive{text, progress};
  return std::nullopt;
}

}  // namespace rk::app
