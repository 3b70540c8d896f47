#include "rk-app/shell/dialog_frames.h"

#include "rk-app-core/settings/settings_file.h"
#include "rk-app/dialogs/dialog_frame.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/dialog_slot.h"
#include "rk-app/shell/window_geometry.h"

namespace rk::app {

namespace {

std::optional<Instant> next_frame_at(const App& app) {
  const DialogWindow& dialog = *app.dialog;
  if (dialog.state.redraw_requested) {
    if (!dialog.last_frame_at) return app.core.frame_time;
    return *dialog.last_frame_at + app.core.refresh_period;
  }
  return dialog.state.redraw_at;
}

// The Message dialog's "Don't show archives": a tick that disagrees with show_archives flips
// it. True when it did.
bool apply_archive_checkbox(App& app, DialogState& state) {
  if (state.archive_checkbox == ArchiveCheckbox::NotOffered ||
      state.archive_checkbox == state.archive_checkbox_seen) {
    return false;
  }
  state.archive_checkbox_seen = state.archive_checkbox;
  const bool ticked = state.archive_checkbox == ArchiveCheckbox::Ticked;
  Settings& settings = app.core.settings;
  if (settings.show_archives != ticked) return false;
  settings.show_archives = !ticked;
  app.core.save_settings_file();  // a failed save keeps the new value in memory
  return true;
}

}  // namespace

std::optional<Instant> run_dialog_frame_when_due(App& app) {
  if (!app.dialog) return std::nullopt;
  const std::optional<Instant> due = next_frame_at(app);
  if (!due || *due > app.core.frame_time) return due;
  DialogWindow& dialog = *app.dialog;
  // A field that takes the focus in this frame is active only in the next: that one is drawn
  // at once, so the first key typed after the focus moved is not lost.
  const bool focus_moves = dialog.state.focus_first;
  // The settings window's subtitle preview draws with the subtitle engine's rasteriser; asking
  // for it starts its one build, and the page shows "Loading fonts…" until it is there.
  run_dialog_frame(dialog, app.core.frame_time, app.core.subtitle_engine.prewarm_rasterizer());
  if (focus_moves) dialog.state.redraw_requested = true;
  take_dialog_results(app);
  return app.dialog ? next_frame_at(app) : std::nullopt;
}

std::optional<Instant> follow_toast_in_dialog(App& app) {
  if (!app.dialog) return std::nullopt;
  DialogWindow& dialog = *app.dialog;
  const AppCore& core = app.core;
  const float ppp = dialog.gui_scale.value_or(dialog.window->scale_factor());
  if (!follow_toast(dialog.toast, core.toast ? &*core.toast : nullptr,
                    core.hud_fonts ? &*core.hud_fonts : nullptr, dialog.gui->textures(), ppp,
                    dialog.surface_config.width, dialog.surface_config.height)) {
    return std::nullopt;
  }
  dialog.state.redraw_requested = true;
  return next_frame_at(app);
}

void take_dialog_results(App& app) {
  if (!app.dialog) return;
  DialogWindow& dialog = *app.dialog;
  DialogState& state = dialog.state;
  AppCore& core = app.core;
  const DialogChoice choice = std::exchange(state.choice, DialogChoice::Open);
  auto settings = std::exchange(dialog.settings.pending_settings, std::nullopt);
  auto keymap = std::exchange(dialog.settings.pending_keymap, std::nullopt);
  const bool settled = dialog.settings.pending_settled;

  if (apply_archive_checkbox(app, state)) core.queue_relist(core.recursive);
  if (settings || keymap) {
    core.handle_event(
        event::Dialog{dialog::SettingsEdited{std::move(settings), std::move(keymap), settled}});
    refresh_toolbar_inset(app);
    app.overlay_needs_redraw = true;
    if (app.main_window) app.main_window->request_redraw();
  }
  if (auto toast = std::exchange(app.dialog_toast, std::nullopt)) {
    core.show_toast(std::move(*toast), ToastIcon::None);
  }
  if (choice != DialogChoice::Open) {
    core.handle_event(event::Dialog{dialog_outcome_for(state.kind, choice, state)});
  }
}

void refresh_toolbar_inset(App& app) {
  AppCore& core = app.core;
  const std::uint32_t inset =
      toolbar_inset_for(core.scale_factor, core.windowed, core.settings.show_toolbar);
  if (inset == core.toolbar_inset) return;
  core.toolbar_inset = inset;
  if (core.render_host) {
    core.render_host->set_toolbar_inset(inset);
    core.render_host->set_view_transform(core.view);
  }
  core.render_frame();
}

}  // namespace rk::app
