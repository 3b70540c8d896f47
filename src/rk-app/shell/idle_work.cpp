#include "rk-app/shell/idle_work.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "rk-app-core/commands/context_menu_request.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app/overlay/overlay_snapshot.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/audio_track_switch.h"
#include "rk-app/shell/desktop_theme.h"
#include "rk-app/shell/dialog_frames.h"
#include "rk-app/shell/dialog_slot.h"
#include "rk-app/shell/event_dispatch.h"
#include "rk-app/shell/file_manager_reveal.h"
#include "rk-app/shell/launch_paths.h"
#include "rk-app/shell/menu_bar.h"
#include "rk-app/shell/menu_ids.h"
#include "rk-app/shell/os_accent.h"
#include "rk-app/shell/overlay_schedule.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/track_menus.h"
#include "rk-app/shell/update_check.h"
#include "rk-platform/page_memory.h"
#include "rk-platform/product.h"

namespace rk::app {

namespace {

// A downloaded update is announced once.
void announce_update(App& app) {
  if (app.update_announced || !update_pending()) return;
  app.update_announced = true;
  app.core.show_toast(kUpdateReadyToast, ToastIcon::None);
  if (app.main_window) app.main_window->request_redraw();
}

// Paths that arrived together (dropped, or forwarded by one launch) are opened as one request.
void open_together(App& app, std::vector<std::filesystem::path> paths) {
  app.core.open_launch_target(plan_open_request(resolve_launch_paths(std::move(paths))));
}

void open_dropped_files(App& app) {
  if (app.dropped_files.empty()) return;
  open_together(app, std::exchange(app.dropped_files, {}));
}

// The paths a later launch handed over: announced, the window brought forward, then opened.
void open_forwarded_paths(App& app) {
  if (!app.single_instance) return;
  auto paths = app.single_instance->take_forwarded_paths();
  if (paths.empty()) return;
  fmt::print(stdout, "{}: opened {} forwarded path(s)\n", platform::kProductName, paths.size());
  std::fflush(stdout);
  if (MainWindow* window = app.main_window.get()) {
    if (window->minimized()) window->restore();
    window->focus();
  }
  open_together(app, std::move(paths));
  app.core.shell_requests.push_back(shell::RequestRedraw{});
}

// The menu bar is built once, with the key map as it is then.
void install_menu_bar(App& app) {
  if (!app.menu_bar && app.main_window) app.menu_bar = build_menu_bar(app.core.keymap);
}

// Chosen menu items run in the order they were chosen: a track row switches that track, any
// other id its action; ids of neither kind are ignored.
void run_menu_events(App& app) {
  for (const std::string& id : std::exchange(app.menu_events, {})) {
    if (auto row = track_row(id, kSubtitleTrackId)) {
      app.core.select_subtitle_track(*row);
    } else if (auto audio_row = track_row(id, kAudioTrackId)) {
      switch_audio_track(app, *audio_row);
    } else if (auto action = menu_action(id)) {
      app.core.run_action(*action);
    } else {
      continue;
    }
    app.menu_state_cache.reset();
  }
}

// The menu bar follows the core: a changed snapshot goes to the executor.
void queue_menu_state(App& app) {
  if (!app.menu_bar) return;
  MenuState state = snapshot_menu_state(app);
  if (state == app.menu_state_cache) return;
  app.menu_state_cache = state;
  app.core.shell_requests.push_back(shell::SetMenuState{std::move(state)});
}

void update_scan_card(App& app) {
  auto view = snapshot_scan_progress(app);
  if (view == app.scan_card) return;
  const Instant now = app.core.frame_time;
  // Showing and hiding happen at once; a card that only changes its text waits its turn.
  const bool appears_or_goes = view.has_value() != app.scan_card.has_value();
  if (!appears_or_goes && app.scan_card_at && now - *app.scan_card_at < kScanCardInterval) return;
  app.scan_card = std::move(view);
  app.scan_card_at = now;
  app.overlay_needs_redraw = true;
}

// The frames the tick and the overlay pass asked for, drawn as one.
void draw_held_frame(App& app) {
  AppCore& core = app.core;
  core.frames_held = false;
  if (!std::exchange(core.frame_wanted, false)) return;
  core.render_frame();
  run_shell_requests(app);  // the exit a fatal render error asks for
}

// The launch's first picture goes to the window before the overlay's first pass, which builds
// the overlay's pipelines and font atlas: the picture does not wait for them.
void show_first_picture(App& app) {
  AppCore& core = app.core;
  if (core.picture_presented || !core.displayed || !core.render_host) return;
  core.frames_held = false;
  core.frame_wanted = false;
  core.render_frame();
  core.frames_held = true;
}

// A frame that was not presented may mean the surface no longer fits the window: it is given
// the window's size again.
void heal_surface(App& app) {
  AppCore& core = app.core;
  if (!core.redraw_requested || !app.main_window || !core.render_host) return;
  const auto [width, height] = app.main_window->inner_size();
  if (width == 0 || height == 0) return;
  const auto configured = core.render_host->surface_size();
  if (configured == std::pair(width, height)) {
    if (door_diag()) {
      *core.diagnostics << fmt::format(
          "[door-diag] frame dropped, surface size OK ({}x{}) \u2014 not a size drift\n", width,
          height);
    }
    return;
  }
  if (door_diag()) {
    *core.diagnostics << fmt::format(
        "[door-diag] surface heal: window {}x{} != config Some({}x{}) \u2014 re-asserting size\n",
        width, height, configured.first, configured.second);
  }
  on_main_window_resized(app, width, height);
  if (core.render_host->surface_size() != std::pair(width, height)) {
    core.render_host->resize(width, height);
  }
  app.main_window->request_redraw();
}

void update_archive_card(App& app) {
  std::optional<std::pair<bool, std::uint64_t>> signature;
  if (current_item_is_archive(app.core)) signature = std::pair{true, *app.core.displayed};
  if (signature == app.archive_cache) return;
  if (door_diag()) {
    const auto text = [](const std::optional<std::pair<bool, std::uint64_t>>& sig) {
      return sig ? fmt::format("Some(({}, {}))", sig->first, sig->second) : std::string("None");
    };
    *app.core.diagnostics << fmt::format(
        "[door-diag] shell door_sig {} -> {} (overlay_visible={} overlay_active={})\n",
        text(app.archive_cache), text(signature), overlay_pass_due(app),
        app.overlay_state.overlay_shown);
  }
  app.archive_cache = signature;
  app.overlay_needs_redraw = true;
  if (app.main_window) app.main_window->request_redraw();
}

void update_toolbar_model(App& app) {
  const AppCore& core = app.core;
  if (core.windowed && core.settings.show_toolbar) {
    ToolbarModel model = snapshot_toolbar(app);
    if (model != app.toolbar_cache) {
      app.toolbar_cache = std::move(model);
      app.overlay_needs_redraw = true;
    }
    // A toolbar control under the pointer keeps the overlay drawing.
    if (app.overlay_flag != 0xFF) app.overlay_needs_redraw = true;
  } else if (app.toolbar_cache) {
    app.toolbar_cache.reset();
    app.overlay_needs_redraw = true;
  }
}

void earliest(std::optional<Instant>& wake, const std::optional<Instant>& candidate) {
  if (candidate && (!wake || *candidate < *wake)) wake = candidate;
}

}  // namespace

std::optional<ScanProgressView> snapshot_scan_progress(const App& app) {
  const auto status = app.core.listing_job.status(app.core.frame_time);
  if (!status || !status->visible) return std::nullopt;
  return ScanProgressView{status->root_label, status->folder_label, app.core.item_count()};
}

MenuState snapshot_menu_state(const App& app) {
  const AppCore& core = app.core;
  MenuState state;
  if (!core.undo_stack.empty()) state.undo_label = undo_menu_label(core.undo_stack.back());
  state.info_shown = core.info_shown;
  state.detailed_info = core.inspector_page == kInspectorDetails;
  state.panels_hidden = core.panels_hidden;
  state.any_panel = core.inspector_page != kInspectorClosed || core.left_panel_on ||
                    core.info_shown || core.help_on;
  state.recursive = core.recursive;
  state.fullscreen = !core.windowed;
  state.slideshow = core.slideshow_on;
  state.show_toolbar = core.settings.show_toolbar;
  state.show_archives = core.settings.show_archives;
  state.muted = core.live_mute_override == kLiveMuteNone ? core.settings.mute_live_audio
                                                         : core.live_mute_override == kLiveMuteOn;
  state.subtitles = core.settings.subtitles;
  state.has_item = core.displayed.has_value();
  state.displayed_is_pinned = core.displayed && core.pinned_item == core.displayed;
  state.pin_and_display = core.displayed && core.pinned_item;
  state.item_is_file =
      core.displayed && core.source && core.source->item_path(*core.displayed).has_value();
  state.scan_running = core.scan_in_progress();
  state.can_save_rotation = core.can_save_rotation();
  state.scale_mode = static_cast<ScaleMode>(static_cast<std::uint8_t>(core.view.scale_mode));
  return state;
}

ToolbarModel snapshot_toolbar(const App& app) {
  return toolbar_model_for(app.core).value_or(ToolbarModel{});
}

std::optional<Instant> about_to_wait(App& app) {
  AppCore& core = app.core;
  core.frame_time = std::chrono::steady_clock::now();

  const std::optional<Instant> fullscreen_hint_wake = show_due_fullscreen_hint(app);
  announce_update(app);
  follow_desktop_change(app);
  apply_os_accent(app);
  report_reveal_failures(app);
  install_menu_bar(app);
  run_menu_events(app);
  queue_menu_state(app);
  update_track_menus(app);
  open_dropped_files(app);
  open_forwarded_paths(app);
  apply_archive_outcome(app, core.poll_archive_open());
  const std::optional<Instant> archive_dialog_wake = show_archive_progress(app);
  core.poll_scan();
  core.dialog_open = app.dialog_open();
  update_scan_card(app);
  const std::optional<Instant> dialog_wake = run_dialog_frame_when_due(app);
  // No wake of its own: while the picture moves the tick runs at the display rate anyway.
  poll_video_sound(app);

  core.frames_held = true;
  core.handle_event(event::Tick{core.frame_time});
  run_shell_requests(app);
  // The toast that the events, the tick or the requests showed, faded or ended: the open dialog
  // shows it too.
  const std::optional<Instant> dialog_toast_wake = follow_toast_in_dialog(app);
  // Work the requests have just started (a listing, an archive open, the decodes of what it
  // installed) answers only to the tick, whose wake-up was asked for before it began.
  const bool work_started = core.engine_busy();
  // A burst of decoding is over: the pages its threads freed go back to the system instead of
  // counting against the viewer while it rests. Only the pool's work counts: a frame asked for
  // by a pointer move ends in an idle pass too, and has freed nothing worth the walk.
  const bool decoding = core.pool && core.pool->has_pending_work();
  if (app.decoding_was_busy && !decoding) rk::platform::return_freed_memory();
  app.decoding_was_busy = decoding;

  heal_surface(app);
  update_play_hint(app, static_cast<std::uint8_t>(play_hint_kind(core)));
  update_archive_card(app);
  update_fades(app);
  update_toolbar_model(app);
  show_first_picture(app);
  const std::optional<Instant> overlay_wake = run_overlay_pass(app);
  update_pointer_shape(app);
  draw_held_frame(app);

  std::optional<Instant> wake = app.wake_deadline;
  if (work_started) earliest(wake, core.frame_time + core.refresh_period);
  // A held frame that was dropped is drawn again by the next tick.
  if (core.redraw_requested) earliest(wake, core.frame_time + core.refresh_period);
  earliest(wake, overlay_wake);
  earliest(wake, app.hint_wake);
  earliest(wake, fullscreen_hint_wake);
  earliest(wake, archive_dialog_wake);
  // The dialog closed by the requests above wants no frame.
  if (app.dialog) {
    earliest(wake, dialog_wake);
    earliest(wake, dialog_toast_wake);
  }
  return wake;
}

}  // namespace rk::app
