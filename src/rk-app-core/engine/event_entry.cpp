// The application core's single entry for what happens to the viewer. Each event is applied
// completely before the call returns; what the shell must do in consequence is queued as
// ShellRequests. Scan and archive answers are in scan_events.cpp, dialog answers in
// dialog_outcomes.cpp; the frame tick and the resize handling have their own files.

#include "rk-app-core/engine/app_core.h"
#include "rk-core/overloaded.h"

namespace rk::app {

namespace {

using rk::core::Overloaded;

constexpr float kLinePanPixels = 80.0f;
constexpr float kLineZoomStep = 0.1f;
constexpr float kPixelZoomStep = 0.0025f;
constexpr float kMinWheelFactor = 0.05f;

}  // namespace

WheelMove wheel_move(const event::Wheel& wheel, bool ctrl, ScrollAction scroll_action) {
  // Ctrl inverts what the setting makes the wheel do.
  const bool zoom = ctrl != (scroll_action == ScrollAction::Zoom);
  const bool pixels = wheel.unit == event::kWheelPixels;
  if (zoom) {
    const float step = pixels ? kPixelZoomStep : kLineZoomStep;
    return {true, std::max(1.0f + step * wheel.dy, kMinWheelFactor), 0, 0};
  }
  const float scale = pixels ? 1.0f : kLinePanPixels;
  return {false, 1.0f, scale * wheel.dx, scale * wheel.dy};
}

void AppCore::handle_event(CoreEvent event) {
  std::visit(
      Overloaded{
          [&](const event::KeyDown& key) { on_key_down(key); },
          [&](const event::KeyUp& key) { held_keys.erase(key.key); },
          [&](const event::FocusLost&) { on_focus_lost(); },
          [&](const event::ThemeChanged& theme) { on_theme_changed(theme.os_dark); },
          [&](const event::Tick& tick) {
            frame_time = tick.now;
            this->tick();
          },
          [&](const event::Resized& size) { handle_resize(size.width, size.height, size.scale); },
          [&](const event::CursorMoved& cursor) { on_cursor_moved(cursor.x, cursor.y); },
          [&](const event::Wheel& wheel) { on_wheel(wheel); },
          [&](const event::Pinch& pinch) { zoom_at_cursor(1.0f + pinch.delta); },
          [&](const event::DoubleClick&) { on_double_click(); },
          [&](event::Dialog& dialog) { apply_dialog_outcome(std::move(dialog.outcome)); },
          [&](event::ScanSnapshot& snapshot) { scan_batch(std::move(snapshot.opened)); },
          [&](const event::ScanFinished&) { scan_finished(); },
          [&](event::ArchiveOpened& opened) { archive_opened(std::move(opened.opened)); },
      },
      event);
}

void AppCore::on_key_down(const event::KeyDown& key) {
  modifiers = {key.ctrl, key.shift, key.alt, key.cmd};
  const HeldKey held =
      keymap.held_key_kind(KeyChord{key.ctrl, key.shift, key.alt, key.cmd, key.key}, key.repeat);
  if (!held.action) return;
  switch (held.kind) {
    case HeldKeyKind::None:
      break;
    case HeldKeyKind::Other:
      run_action(*held.action);
      break;
    case HeldKeyKind::Navigate:
      press_nav_key(key.key, *held.action);
      break;
    case HeldKeyKind::PanZoom:
      held_keys.insert_or_assign(key.key, *held.action);
      break;
    case HeldKeyKind::FrameStep:
      frame_step_key_down(key.key, *held.action);
      break;
  }
}

void AppCore::on_focus_lost() {
  held_keys.clear();
  ui_held_action = kNoHeldAction;
  nav_pressed_at.reset();
  modifiers = {};
  held_ramp_timers = {};
  pending_nav_pressed_at.reset();
  blocked_at.reset();
  drag_active = false;
}

void AppCore::on_theme_changed(bool now_dark) {
  os_dark = now_dark;
  apply_viewer_theme();
}

void AppCore::on_cursor_moved(float x, float y) {
  if (drag_active && last_cursor) pan_by(x - last_cursor->first, y - last_cursor->second);
  last_cursor = std::pair{x, y};
  update_tree_hover();
  update_cursor();
  // Near the bottom edge with the info line hidden, a playing video keeps its controls up.
  if (!info_shown && y >= 0.75f * static_cast<float>(window_size.height) && video &&
      video->item == displayed && !is_terminal(video->session.state())) {
    poke_playback_controls();
  }
}

void AppCore::on_wheel(const event::Wheel& wheel) {
  const WheelMove move = wheel_move(wheel, modifiers.ctrl, settings.scroll_action);
  if (move.zoom) {
    zoom_at_cursor(move.factor);
  } else {
    pan_by(move.dx, move.dy);
  }
}

void AppCore::on_double_click() {
  set_scale_mode(view.scale_mode == ViewScaleMode::Original ? ViewScaleMode::Fit
                                                            : ViewScaleMode::Original);
}

}  // namespace rk::app
