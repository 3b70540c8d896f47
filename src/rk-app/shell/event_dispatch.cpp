#include "rk-app/shell/event_dispatch.h"

#include <algorithm>

#include "rk-app-core/commands/context_menu_request.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/dialog_events.h"
#include "rk-app/shell/dialog_frames.h"
#include "rk-app/shell/dialog_slot.h"
#include "rk-app/shell/key_index.h"
#include "rk-app/shell/overlay_schedule.h"
#include "rk-app/shell/quit.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/window_geometry.h"
#include "rk-core/overloaded.h"

namespace rk::app {

namespace {

namespace we = platform::window_event;

using rk::core::Overloaded;

bool closes_message(platform::PhysicalKey key) {
  using platform::PhysicalKey;
  return key == PhysicalKey::Enter || key == PhysicalKey::Space || key == PhysicalKey::NumpadEnter;
}

// A key press in the main window while a dialog is open: Esc closes the dialog without a
// decision (and a second Esc within the guard does not quit), Enter and Space close a Message
// dialog, every other key is ignored.
void on_key_with_dialog(App& app, const we::Key& key) {
  AppCore& core = app.core;
  if (key.key == platform::PhysicalKey::Escape) {
    release_dialog(app);
    core.awaiting_delete_confirmation.reset();
    core.esc_quit_guard = core.frame_time + kEscQuitGuard;
  } else if (app.dialog->state.kind == DialogKind::Message && closes_message(key.key)) {
    release_dialog(app);
  }
}

// False when the event must not run the ShellRequest queue.
bool on_key(App& app, const we::Key& key) {
  AppCore& core = app.core;
  const std::optional<KeyCode> code = key_index_of(key.key);
  if (!key.pressed) {
    if (code) core.handle_event(event::KeyUp{*code});
    return true;
  }
  if (app.dialog) {
    on_key_with_dialog(app, key);
    return false;
  }
  // An open menu takes the keyboard: Esc closes it (and does not quit), other keys do nothing.
  if (app.drawn_menus.any_open) {
    if (key.key == platform::PhysicalKey::Escape) {
      app.drawn_menus.close_requested = true;
      app.overlay_needs_redraw = true;
    }
    return true;
  }
  if (key.key == platform::PhysicalKey::Escape) {
    // A guard set by a closed dialog or an open is used up by the next Esc, quitting or not.
    const auto guard = std::exchange(core.esc_quit_guard, std::nullopt);
    if (guard && core.frame_time < *guard) return true;
    // On the inspector the Describe page's request under way is stopped, not the program.
    if (app.inspector_focused && core.stop_describing()) return true;
    quit(app);
    return true;
  }
  // Ctrl+C over selected text of the overlay copies that text, not the picture.
  if (key.key == platform::PhysicalKey::KeyC && core.modifiers.ctrl && app.overlay.text_selected) {
    app.overlay.input.copy_chord();
    app.overlay_needs_redraw = true;
    return true;
  }
  if (!code) return true;
  const Modifiers& held = core.modifiers;
  core.handle_event(event::KeyDown{held.ctrl, held.shift, held.alt, held.cmd, key.repeat, *code});
  return true;
}

int gui_button(we::MouseButton button) {
  switch (button) {
    case we::MouseButton::Left:
      return 0;
    case we::MouseButton::Right:
      return 1;
    case we::MouseButton::Middle:
      return 2;
    default:
      return -1;
  }
}

void on_button(App& app, const we::Button& button) {
  AppCore& core = app.core;
  app.overlay.input.button(gui_button(button.button), button.pressed);
  app.overlay_needs_redraw = true;
  if (button.pressed) app.inspector_focused = press_is_on_inspector(app);
  // A press on an overlay element is the overlay's; its release ends a drag all the same.
  if (button.pressed && press_is_overlays(app)) return;
  // The right button asks for the context menu of the displayed item.
  if (button.button == we::MouseButton::Right) {
    if (button.pressed) open_context_menu(core);
    return;
  }
  if (button.button != we::MouseButton::Left) return;
  core.drag_active = button.pressed;
  core.update_cursor();
  if (button.pressed && button.clicks == 2) core.handle_event(event::DoubleClick{});
}

// Pointer events over a panel of the overlay are the panel's. A move goes on to the core all the
// same while the picture is dragged, so that a drag across a panel keeps panning.
void on_cursor_moved(App& app, const we::CursorMoved& cursor) {
  AppCore& core = app.core;
  app.cursor_position = std::pair{cursor.x, cursor.y};
  app.overlay.input.pointer_moved(cursor.x, cursor.y);
  app.overlay_needs_redraw = true;
  if (overlay_active(app) && !core.drag_active && press_is_overlays(app)) return;
  core.handle_event(event::CursorMoved{static_cast<float>(cursor.x), static_cast<float>(cursor.y)});
}

// The wheel over a panel scrolls the panel; elsewhere it pans or zooms the picture.
void on_wheel(App& app, const we::Wheel& wheel) {
  if (overlay_active(app) && press_is_overlays(app)) {
    const float lines = wheel.pixels ? 1.0f / kPixelsPerWheelLine : 1.0f;
    // The GUI's horizontal wheel counts towards the left.
    app.overlay.input.wheel(-wheel.dx * lines, wheel.dy * lines);
    app.overlay_needs_redraw = true;
    return;
  }
  app.core.handle_event(event::Wheel{wheel.pixels ? event::kWheelPixels : 0, wheel.dx, wheel.dy});
}

// The main window's own handling; false when the event must not run the ShellRequest queue.
bool handle_main_window_event(App& app, platform::WindowEventKind& kind) {
  AppCore& core = app.core;
  return std::visit(Overloaded{
                        [&](const we::Resized& size) {
                          if (size.width == 0 || size.height == 0) return false;  // minimised
                          on_main_window_resized(app, size.width, size.height);
                          return true;
                        },
                        [&](const we::Moved&) {
                          track_window_geometry(app);
                          return true;
                        },
                        [&](const we::CloseRequested&) {
                          quit(app);
                          return true;
                        },
                        [&](we::DroppedFile& dropped) {
                          app.dropped_files.push_back(std::move(dropped.path));
                          if (app.main_window) app.main_window->focus();
                          core.shell_requests.push_back(shell::RequestRedraw{});
                          return true;
                        },
                        [&](const we::Focused& focused) {
                          if (!focused.focused) core.handle_event(event::FocusLost{});
                          return true;
                        },
                        [&](const we::Key& key) { return on_key(app, key); },
                        [&](const we::ModifiersChanged& m) {
                          core.modifiers = {m.ctrl, m.shift, m.alt, m.cmd};
                          return true;
                        },
                        [&](const we::CursorMoved& cursor) {
                          on_cursor_moved(app, cursor);
                          return true;
                        },
                        [&](const we::CursorLeft&) {
                          app.cursor_position.reset();
                          app.overlay.input.pointer_left();
                          app.overlay_needs_redraw = true;
                          app.pointer_over_ui = false;
                          core.last_cursor.reset();
                          core.update_tree_hover();
                          return true;
                        },
                        [&](const we::Wheel& wheel) {
                          on_wheel(app, wheel);
                          return true;
                        },
                        [&](const we::Pinch& pinch) {
                          core.handle_event(event::Pinch{static_cast<float>(pinch.delta)});
                          return true;
                        },
                        [&](const we::Button& button) {
                          on_button(app, button);
                          return true;
                        },
                        [&](const we::RedrawRequested&) {
                          core.render_frame();
                          return true;
                        },
                        [&](const we::TextInput&) { return true; },
                        [&](const we::ScaleChanged& change) {
                          on_main_window_rescaled(app, change.scale);
                          return true;
                        },
                    },
                    kind);
}

}  // namespace

void dispatch_loop_event(App& app, platform::LoopEvent& event) {
  if (app.exit_requested) return;
  std::visit(Overloaded{
                 // Waking only makes the idle work run; it carries nothing.
                 [](const platform::WakeUp&) {},
                 [&](const platform::QuitRequested&) {
                   app.core.frame_time = std::chrono::steady_clock::now();
                   quit(app);
                   run_shell_requests(app);
                 },
                 [&](platform::WindowEvent& window) { dispatch_window_event(app, window); },
             },
             event);
}

void dispatch_window_event(App& app, platform::WindowEvent& event) {
  if (app.exit_requested) return;
  app.core.frame_time = std::chrono::steady_clock::now();
  if (is_dialog_event(app, event)) {
    dispatch_dialog_event(app, event);
    run_shell_requests(app);
    return;
  }
  if (app.main_window && event.window_id != app.main_window->id()) {
    run_shell_requests(app);
    return;
  }
  if (handle_main_window_event(app, event.kind)) run_shell_requests(app);
}

void open_paths(App& app, std::optional<LaunchTarget> target) {
  AppCore& core = app.core;
  core.held_keys.clear();
  core.esc_quit_guard = core.frame_time + kEscQuitGuard;
  if (target) core.open_launch_target(plan_open_request(std::move(*target)));
}

void on_main_window_rescaled(App& app, float scale) {
  AppCore& core = app.core;
  app.overlay_needs_redraw = true;
  core.handle_event(event::Resized{core.window_size.width, core.window_size.height, scale});
  refresh_toolbar_inset(app);
  if (app.main_window) app.main_window->request_redraw();
}

void on_main_window_resized(App& app, std::uint32_t width, std::uint32_t height) {
  AppCore& core = app.core;
  // The overlay's picture of the new size first: the frames below composite it.
  run_overlay_pass_for_resize(app);
  const Viewport viewport{std::max(width, 1u), std::max(height, 1u)};
  const bool changed = !(core.fit_viewport && *core.fit_viewport == viewport);
  core.handle_event(event::Resized{width, height, core.scale_factor});
  core.toolbar_inset =
      toolbar_inset_for(core.scale_factor, core.windowed, core.settings.show_toolbar);
  if (core.render_host) core.render_host->set_toolbar_inset(core.toolbar_inset);
  if (changed) core.render_frame();
  track_window_geometry(app);
}

}  // namespace rk::app
