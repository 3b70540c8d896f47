// The per-frame update: everything time-driven in the engine, in a fixed order, on the frame
// tick's instant (`frame_time`), never blocking. It ends by telling the shell when to tick
// again: at the display rate while something moves, at the next deadline, or never.
//
// Steps that belong to subsystems still to come (the HUD overlay and folder tree layers, the
// rest of the GUI overlay's bookkeeping) join the order where their comments stand.

#include <algorithm>

#include "rk-app-core/commands/held_navigation.h"
#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-app-core/text/item_cache_prune.h"

namespace rk::app {

namespace {

// The slideshow never asks to be woken sooner than this.
constexpr std::chrono::milliseconds kSlideshowMinWait{1};

}  // namespace

void AppCore::tick() {
  TickState state;
  if (redraw_requested) render_frame();
  if (pending_removal && pending_removal->due <= frame_time) remove_pending_item();
  retry_pending_delete();
  drain_decode_results();
  if (poll_thumbnails() && left_panel_on && left_panel_tab == kLeftPanelThumbnails &&
      !panels_hidden) {
    queue_refresh_overlay(shell_requests);
  }
  bound_item_caches();
  // The animation and Live Photo polls come before the video's; the text poll after it, the
  // description poll after the subtitles.
  poll_animation_worker();
  poll_animation_windows();
  poll_live_photo_stream();
  tick_video();
  refresh_video_progress_label();
  poll_image_text_results();
  poll_media_details();
  tick_subtitles();
  poll_description();
  state.held_keys_active = apply_held_keys();
  tick_held_navigation(state);
  if (target && !is_shown(*target) && failed_items.contains(*target)) present_name_card(*target);
  tick_slideshow(state);

  state.watchdog_fired = watch_displayed_preview();
  gpu_sharpen_displayed(state.nav.has_value(), state.delay_over);
  if (!state.nav || sharpen_watchdog.armed_and_fired()) {
    auto upgrades = sharpen_queue();
    if (upgrades != last_upgrade_list || state.watchdog_fired) {
      last_upgrade_list = std::move(upgrades);
      refresh_prefetch();
    }
    state.upgrade_pending = !last_upgrade_list.empty();
  }
  const bool auto_advancing = state.nav && state.delay_over;
  note_playable_on_display(auto_advancing);
  tick_info_line(auto_advancing, state.held_keys_active);
  tick_inspector_requests(state);
  // The HUD overlay and folder tree layers and the GUI overlay's other panel states follow here
  // once they are drawn; they are taken down while a held key auto-advances.
  sync_overlay_info_line();
  tick_folder_job();
  show_preference_notice();
  state.toast_busy = fade_toast(frame_time);
  state.loader_busy = tick_loading_indicator(frame_time);
  tick_viewport_settle(state);
  if (due(settings_save_at)) {
    settings_save_at.reset();
    save_settings_file();
  }
  state.animation_wake = advance_animation();
  state.frame_step_busy = repeat_held_frame_step();
  if (due(controls_hide_at)) {
    controls_hide_at.reset();
    queue_refresh_overlay(shell_requests);
  }
  tick_live_photo_end();
  if (!auto_advancing) state.autostart_wake = autostart_animation();
  shell_requests.push_back(shell::SetWakeDeadline{wake_deadline(state)});
}

void AppCore::bound_item_caches() {
  if (!displayed) return;
  prune_item_cache(item_infos, *displayed);
  prune_item_cache(media_details, *displayed);
  text_reader.prune(*displayed);
  descriptions.prune(*displayed);
}

void AppCore::tick_inspector_requests(const TickState& state) {
  const bool auto_advancing = state.nav && state.delay_over;
  // A decoded picture on screen: a name card has no image details.
  const bool image_presented = displayed && is_shown(*displayed) && displayed_info;
  if (panels_hidden || help_on || auto_advancing || !image_presented) return;
  // Videos are probed once; an image's EXIF is read here, once per item, never while a held
  // key steps through the list.
  if (inspector_page == kInspectorDetails) request_media_details(*displayed);
  if (inspector_page == kInspectorText && !text_reader.awaiting()) spawn_text_reader();
  // A job for another item finishes first; a failure is retried only when asked.
  if (inspector_page == kInspectorDescribe && settings.describe_auto && !state.nav &&
      !descriptions.has_job()) {
    start_description(std::nullopt);
  }
}

void AppCore::tick_held_navigation(TickState& state) {
  state.nav = held_nav_kind();
  if (!state.nav) {
    nav_pressed_at.reset();
    return;
  }
  const std::optional<Instant> repeat_from =
      nav_pressed_at ? std::optional(*nav_pressed_at + hold_delay) : std::nullopt;
  state.delay_over = hold_delay_passed(nav_pressed_at, hold_delay, frame_time);
  const Duration ramp =
      repeat_from && frame_time > *repeat_from ? frame_time - *repeat_from : Duration::zero();
  const Duration interval =
      advance_interval(ramp, settings.start_speed, settings.ramp_secs,
                       static_cast<float>(settings.max_advance_rate), refresh_period);
  const bool step_due = !shown_at || frame_time >= *shown_at + interval;
  if (!target || !is_shown(*target)) {
    // Never past an item that is not on screen yet: show it from what is resident, if it is.
    show_current_if_resident();
  } else if (state.delay_over && step_due) {
    navigate(*state.nav);
  }
}

void AppCore::tick_slideshow(TickState& state) {
  // A held navigation key steps by itself, an open dialog pauses the show, and so does a video
  // until it has ended.
  const bool video_blocks = video && video->session.state() < VideoSessionState::Ended;
  if (!slideshow_on || state.nav || dialog_open || video_blocks) return;
  state.slideshow_waiting = true;
  const Duration since_shown = shown_at ? frame_time - *shown_at : Duration::zero();
  if (target && is_shown(*target) && since_shown >= slideshow_interval) navigate(play_order);
}

void AppCore::tick_folder_job() {
  tick_folder_tree();
  tick_folder_tree_state();
  auto message = folder_job.poll();
  if (!message) return;
  if (const auto* step = std::get_if<rk::source::StepResult>(&*message)) {
    apply_folder_step(*step);
  } else {
    take_folder_tree_rows(std::get<rk::source::TreeRowsMessage>(std::move(*message)));
  }
}

void AppCore::tick_viewport_settle(TickState& state) {
  if (!due(resize_settle_at)) {
    state.viewport_pending = resize_settle_at.has_value();
    return;
  }
  resize_settle_at.reset();
  rebuild_ring(true);
  represent_from_fit_stash();
  // A video the resize paused plays on.
  if (std::exchange(paused_by_resize, false) && video &&
      video->session.state() == VideoSessionState::Paused) {
    video->session.resume(frame_time);
    shell_requests.push_back(shell::ResumeVideoAudio{});
    render_frame();
  }
  if (left_panel_on) tree_rows_key.reset();
}

std::optional<Instant> AppCore::wake_deadline(const TickState& state) const {
  const bool busy = state.held_keys_active || state.nav || engine_busy() || state.toast_busy ||
                    state.loader_busy || state.viewport_pending || state.upgrade_pending ||
                    state.frame_step_busy || pending_removal.has_value() ||
                    pending_delete.has_value() || settings_save_at.has_value() ||
                    media_probe_job.has_value() ||
                    (subtitle_engine.loading() && subtitle_session_active());
  std::optional<Instant> wake;
  if (busy) {
    wake = frame_time + refresh_period;
  } else if (state.slideshow_waiting) {
    wake = shown_at ? std::max(*shown_at + slideshow_interval, frame_time + kSlideshowMinWait)
                    : frame_time + refresh_period;
  }
  const auto consider = [&](std::optional<Instant> candidate) {
    if (candidate && (!wake || *candidate < *wake)) wake = candidate;
  };
  consider(state.animation_wake);
  consider(state.autostart_wake);
  // An upload in parts that had more to do than the tick's share goes on at once.
  if (slot_upload_steps_left && !slot_uploads.empty()) consider(frame_time);
  if (live_photo_end_at && !due(live_photo_end_at)) consider(live_photo_end_at);
  if (controls_hide_at && !due(controls_hide_at)) consider(controls_hide_at);
  if (sharpen_watchdog.since && !sharpen_watchdog.fired) {
    consider(*sharpen_watchdog.since + kSharpenWatchdogDelay);
  }
  return wake;
}

}  // namespace rk::app
