#include "rk-app/shell/overlay_schedule.h"

#include <imgui_internal.h>

#include <algorithm>

#include "rk-app-core/settings/key_chord.h"
#include "rk-app/overlay/inspector_panel.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_pass.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/drawn_menus.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-source/archive_kind.h"

namespace rk::app {

namespace {

using Seconds = std::chrono::duration<float>;

float seconds_between(Instant from, Instant to) {
  return std::max(Seconds(to - from).count(), 0.0f);
}

bool toolbar_shown(const AppCore& core) { return core.windowed && core.settings.show_toolbar; }

bool scan_card_shown(const AppCore& core) {
  const auto status = core.listing_job.status(core.frame_time);
  return status && status->visible;
}

std::string play_pause_shortcut(const AppCore& core) {
  const auto& chords = core.keymap.bindings(Action::PlayPause);
  return chords.empty() ? std::string() : fmt_key_chord(chords.front());
}

// The media pill stands for the info line while the overlay draws it.
bool media_pill_shown(const AppCore& core) {
  return core.overlay_draws_info_line && core.has_info_line();
}

// The window's shape for the cursor the GUI asked for.
platform::CursorShape gui_shape(ImGuiMouseCursor cursor) {
  switch (cursor) {
    case ImGuiMouseCursor_Hand:
      return platform::CursorShape::PointingHand;
    case ImGuiMouseCursor_ResizeEW:
      return platform::CursorShape::ResizeEastWest;
    case ImGuiMouseCursor_ResizeNS:
      return platform::CursorShape::ResizeNorthSouth;
    case ImGuiMouseCursor_TextInput:
      return platform::CursorShape::Text;
    case ImGuiMouseCursor_NotAllowed:
      return platform::CursorShape::NotAllowed;
    default:
      return platform::CursorShape::Arrow;
  }
}

// The pointer lies on the resize strip of a side panel that is shown (edges included).
bool on_resize_strip(const App& app, float x, float y) {
  const AppCore& core = app.core;
  const OverlayState& overlay = app.overlay;
  if (core.panels_hidden) return false;
  return (core.left_panel_on && overlay.folders_strip && overlay.folders_strip->contains(x, y)) ||
         (core.inspector_page != kInspectorClosed && overlay.inspector_strip &&
          overlay.inspector_strip->contains(x, y));
}

platform::CursorShape requested_shape(std::uint8_t kind) {
  switch (kind) {
    case shell::kCursorGrab:
      return platform::CursorShape::Grab;
    case shell::kCursorGrabbing:
      return platform::CursorShape::Grabbing;
    case shell::kCursorPointer:
      return platform::CursorShape::PointingHand;
    default:
      return platform::CursorShape::Arrow;
  }
}

}  // namespace

bool current_item_is_archive(const AppCore& core) {
  if (!core.displayed || !core.is_shown(*core.displayed) || !core.source) return false;
  const auto path = core.source->item_path(*core.displayed);
  return path && rk::source::archive_kind_for_path(*path).has_value();
}

// Every element the overlay draws: the scan card, the play hint, an archive item's door card,
// the toolbar band, the menu bar, the open screen of an empty window, the keyboard help, the
// inspector and the left panel (the last three while the panels are not hidden), an open
// context menu, and the media pill of a video with its seek bar.
bool overlay_active(const App& app) {
  const AppCore& core = app.core;
  const bool panels = !core.panels_hidden;
  const bool open_screen = core.item_count() == 0 && !core.scan_in_progress();
  return scan_card_shown(core) || app.overlay_state.hint_started.has_value() ||
         current_item_is_archive(core) || toolbar_shown(core) || menu_bar_shown(app) ||
         app.context_menu.has_value() || app.drawn_menus.any_open || open_screen ||
         (panels &&
          (core.help_on || core.inspector_page != kInspectorClosed || core.left_panel_on)) ||
         (core.video && media_pill_shown(core) && core.video_progress());
}

// The frontmost window of the last pass that takes the pointer where it stands now; null when
// none does, or no pass has drawn the overlay.
const ImGuiWindow* overlay_window_at_pointer(const App& app) {
  const OverlayState& overlay = app.overlay;
  if (!app.cursor_position || !overlay.gui || !app.overlay_state.overlay_shown) return nullptr;
  const float scale = std::max(overlay.gui->pixels_per_point(), 0.01f);
  const ImVec2 at(static_cast<float>(app.cursor_position->first) / scale,
                  static_cast<float>(app.cursor_position->second) / scale);
  const ImGuiContext& g = *const_cast<ui::UiContext&>(*overlay.gui).imgui();
  const ImGuiWindow* found = nullptr;
  for (const ImGuiWindow* window : g.Windows) {  // back to front
    if (window->Active && !(window->Flags & ImGuiWindowFlags_NoMouseInputs) &&
        window->OuterRectClipped.Contains(at)) {
      found = window;
    }
  }
  return found;
}

bool press_is_overlays(const App& app) {
  if (app.drawn_menus.any_open || app.context_menu) return true;
  const OverlayState& overlay = app.overlay;
  if (!app.cursor_position || !overlay.gui || !app.overlay_state.overlay_shown) {
    return app.pointer_over_ui;
  }
  return overlay_window_at_pointer(app) != nullptr;
}

bool press_is_on_inspector(const App& app) {
  if (app.drawn_menus.any_open || app.context_menu) return false;
  const ImGuiWindow* window = overlay_window_at_pointer(app);
  return window && std::string_view(window->RootWindow->Name) == kInspectorId;
}

bool overlay_pass_due(const App& app) {
  const Instant now = app.core.frame_time;
  const OverlayState& overlay = app.overlay;
  return overlay_active(app) || toolbar_shown(app.core) || media_pill_shown(app.core) ||
         fading_out(overlay.pill_fade, now) || fading_out(overlay.folders_fade, now) ||
         fading_out(overlay.inspector_fade, now);
}

void update_play_hint(App& app, std::uint8_t kind) {
  AppCore& core = app.core;
  OverlayPassState& state = app.overlay_state;
  const Instant now = core.frame_time;
  app.hint_wake.reset();
  if (kind != 0) {
    if (core.target != state.hint_item) {
      state.hint_item = core.target;
      state.hint_started = now;
      state.hint_fade_out.reset();
    }
    app.play_hint_kind = kind;
  } else if (state.hint_started && !state.hint_fade_out) {
    state.hint_fade_out = now;
  }
  if (!state.hint_started) {
    app.play_hint.reset();
    return;
  }
  const bool held = app.overlay_hold && kind != 0;
  if (held) {
    state.hint_started = now - kHintFadeIn;
    state.hint_fade_out.reset();
  } else if (!state.hint_fade_out && now - *state.hint_started >= kHintShown) {
    state.hint_fade_out = now;
  } else if (const auto& pressed = app.overlay.live_press_time; !state.hint_fade_out && pressed &&
                                                                *pressed >= *state.hint_started &&
                                                                *pressed <= now) {
    // Pressed (the button itself or the door card's Open): it fades out from the press.
    state.hint_fade_out = *pressed;
  }
  const float alpha =
      state.hint_fade_out
          ? 1.0f - 4.0f * seconds_between(*state.hint_fade_out, now)
          : std::min(seconds_between(*state.hint_started, now) / Seconds(kHintFadeIn).count(),
                     1.0f);
  // Only a finished fade-out ends the hint: its first pass, fully transparent, starts it. The
  // overlay drew the hint last at some alpha above 0 (on a busy loop, well above it): one more
  // pass takes it off, or it would stay on screen until something else redraws.
  if (state.hint_fade_out && alpha <= 0.0f) {
    state.hint_started.reset();
    state.hint_fade_out.reset();
    if (app.play_hint) app.overlay_needs_redraw = true;
    app.play_hint.reset();
    return;
  }
  app.overlay_needs_redraw = true;
  if (state.hint_fade_out) {
    app.hint_wake = now + kHintFrame;
  } else if (!held) {
    app.hint_wake = now - *state.hint_started >= kHintFadeIn ? *state.hint_started + kHintShown
                                                             : now + kHintFrame;
  }
  app.play_hint = PlayHint{play_pause_shortcut(core), alpha, app.play_hint_kind};
}

// The three fading elements follow what the snapshot of the pass will hold: the media pill the
// info line, the Folders panel its tab of the left panel, the inspector its page, the last two
// while the panels are not hidden. Becoming visible starts the fade-in, becoming hidden the
// fade-out of the copy the pass kept (when it kept one); either asks for a pass.
void update_fades(App& app) {
  const AppCore& core = app.core;
  OverlayState& overlay = app.overlay;
  const bool panels = !core.panels_hidden;
  const bool pill = media_pill_shown(core);
  const bool folders = panels && core.left_panel_on && core.left_panel_tab == kLeftPanelFolders;
  const bool inspector = panels && core.inspector_page != kInspectorClosed;
  const auto fade = [&](FadeInstants& instants, bool shown, bool kept) {
    if (track_visibility(instants, shown, kept, core.frame_time)) app.overlay_needs_redraw = true;
  };
  fade(overlay.pill_fade, pill, overlay.pill_cache.has_value());
  fade(overlay.folders_fade, folders, overlay.folders_cache.has_value());
  fade(overlay.inspector_fade, inspector, overlay.inspector_cache.has_value());
}

std::optional<Instant> show_due_fullscreen_hint(App& app) {
  AppCore& core = app.core;
  if (auto hint = take_due_fullscreen_hint(app.overlay, core.windowed, core.frame_time)) {
    core.show_toast(std::move(*hint), ToastIcon::None);
  }
  if (!app.overlay.fullscreen_hint) return std::nullopt;
  return app.overlay.fullscreen_hint->due;
}

namespace {

// The overlay's new picture reaches the window: inside the idle pass with its one held frame,
// otherwise through a redraw event.
void redraw_for_overlay(App& app) {
  if (app.core.frames_held) {
    app.core.frame_wanted = true;
  } else if (app.main_window) {
    app.main_window->request_redraw();
  }
}

}  // namespace

bool take_down_overlay_when_not_due(App& app) {
  if (overlay_pass_due(app)) return false;
  OverlayPassState& state = app.overlay_state;
  OverlayState& overlay = app.overlay;
  if (state.overlay_shown || overlay.overlay_active) {
    if (app.core.render_host) app.core.render_host->set_ui_texture(nullptr);
    app.overlay_needs_redraw = false;
    overlay.needs_redraw = false;
    state.overlay_shown = overlay.overlay_active = false;
    redraw_for_overlay(app);
  }
  return true;
}

namespace {

// One pass, whatever the run rule says; answers the instant it wants to run again, if any.
std::optional<Instant> pass_now(App& app) {
  OverlayPassState& state = app.overlay_state;
  OverlayState& overlay = app.overlay;
  AppCore& core = app.core;
  const Instant now = core.frame_time;
  ShellOverlayBlocks blocks;
  if (app.scan_card) {
    blocks.scan =
        ScanPill{app.scan_card->folder, app.scan_card->subfolder, app.scan_card->item_count};
  }
  if (app.play_hint) {
    blocks.live_button =
        LiveButton{app.play_hint->shortcut, app.play_hint->alpha, app.play_hint->kind};
  }
  if (menu_bar_shown(app)) blocks.menu_bar_height = kMenuBarHeight;
  blocks.shell_gui = [&app] { draw_shell_menus(app); };
  const auto [width, height] = app.main_window->inner_size();
  // What the pass applies (pointer input, the panels' commands) marks it dirty anew.
  overlay.needs_redraw = false;
  render_overlay_frame(overlay, core, {width, height, app.main_window->scale_factor()}, blocks,
                       now);
  // The overlay has appeared once a pass drew every character of its texts (a pass that brought
  // new ones showed the replacement character for them, and the next one bakes them).
  if (!overlay.gui || !overlay.gui->characters_pending()) {
    mark_launch_stage(core.metrics, launch_stage::kOverlay);
  }
  const bool acted = overlay.needs_redraw;
  // Pointer changes still waiting reach the GUI in the next pass, and so does a context menu
  // that waits for the pass after its click; a fade goes on in the next pass.
  overlay.needs_redraw = overlay.input.pending() || app.drawn_menus.context_waits || overlay.fading;
  app.overlay_needs_redraw = false;
  state.overlay_shown = overlay.overlay_active;
  app.pointer_over_ui = overlay.pointer_over_ui;
  // The pointer on the live button holds the play hint at full strength.
  app.overlay_hold = overlay.live_hover;
  run_shell_requests(app);
  redraw_for_overlay(app);
  std::optional<Instant> wake = overlay.redraw_deadline;
  if (overlay.needs_redraw) {
    const Instant next = now + core.refresh_period;
    if (!wake || next < *wake) wake = next;
  }
  // Items chosen in the menus run in the next idle pass, at once. So does the tick that must see
  // what the pass applied (a video started from its button): with the frame held there is no
  // redraw event to bring that pass.
  if (!app.menu_events.empty() || (acted && core.frames_held)) wake = now;
  return wake;
}

}  // namespace

std::optional<Instant> run_overlay_pass(App& app) {
  OverlayState& overlay = app.overlay;
  if (take_down_overlay_when_not_due(app)) return std::nullopt;
  if (!app.main_window || !app.core.render_host) return std::nullopt;
  const AppCore& core = app.core;
  overlay.needs_redraw = overlay.needs_redraw || app.overlay_needs_redraw;
  if (!overlay_run_due(overlay, core.frame_time, core.refresh_period)) {
    // Dirty within one refresh interval of the last pass: the pass runs once it has passed.
    if (overlay.needs_redraw && overlay.last_pass_at)
      return *overlay.last_pass_at + core.refresh_period;
    return overlay.redraw_deadline;
  }
  return pass_now(app);
}

void run_overlay_pass_for_resize(App& app) {
  app.overlay_needs_redraw = true;
  if (take_down_overlay_when_not_due(app)) return;
  if (!app.main_window || !app.core.render_host) return;
  pass_now(app);
}

void update_pointer_shape(App& app) {
  if (!app.main_window) return;
  // The strips are in points, the pointer in pixels.
  bool on_strip = false;
  if (app.cursor_position) {
    const float scale = std::max(app.main_window->scale_factor(), 0.01f);
    on_strip = on_resize_strip(app, static_cast<float>(app.cursor_position->first) / scale,
                               static_cast<float>(app.cursor_position->second) / scale);
  }
  platform::CursorShape shape = requested_shape(app.requested_cursor);
  if (on_strip) {
    shape = platform::CursorShape::ResizeEastWest;
  } else if (app.pointer_over_ui && overlay_active(app)) {
    shape = gui_shape(app.overlay.wanted_cursor);
  }
  const auto code = static_cast<std::uint8_t>(shape);
  if (code == app.applied_cursor) return;
  app.applied_cursor = code;
  app.main_window->set_cursor(shape);
}

}  // namespace rk::app
