// Live apply of the settings window's edits: a new Settings record brings the running viewer in
// line at once (repeat delay, slideshow pace, theme and letterbox, scale mode, the launch
// overrides the choice replaces, the info line, the folder listed again when archives are shown
// or hidden), and a new Keymap takes over the keys at once and is written to keymap.toml. The
// theme step is shared with the desktop's theme changes.
//
// settings.toml itself is written by the frame tick once the edit has settled (the dialog
// outcome sets the due time), so a dragged slider is not written on every frame. The subtitle
// style reaches the subtitle engine once the core plays subtitles.

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/settings/keymap_file.h"
#include "rk-app-core/settings/launch_overrides.h"

namespace rk::app {

namespace {

Duration seconds_duration(double seconds) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

void AppCore::apply_settings(Settings edited) {
  const Settings old = std::exchange(settings, std::move(edited));
  hold_delay = std::chrono::milliseconds(settings.hold_delay_ms);
  // Replaces a pace set by the faster / slower actions.
  slideshow_interval = seconds_duration(settings.slideshow_interval_secs);
  // A new appearance replaces the command line's theme before the theme step, so that the
  // choice shows at once.
  if (settings.appearance_mode != old.appearance_mode) overrides.theme.reset();
  if (settings.mute_live_audio != old.mute_live_audio) {
    overrides.mute.reset();
    live_mute_override = kLiveMuteNone;
  }
  apply_viewer_theme();
  const bool scale_changed = settings.scale_mode != old.scale_mode;
  if (scale_changed) set_scale_mode(view_scale_mode(settings.scale_mode));
  subtitle_engine.style = settings.subtitle_style;
  subtitle_engine.choice.always_forced = settings.forced_subtitles;
  if (settings.show_image_info != old.show_image_info) {
    info_shown = settings.show_image_info;
    info_line_item.reset();  // drawn again (or taken down) by the next tick
  }
  if (settings.info_show_folder != old.info_show_folder ||
      settings.info_show_filename != old.info_show_filename ||
      settings.info_show_resolution != old.info_show_resolution ||
      settings.info_show_codec != old.info_show_codec ||
      settings.info_line_align != old.info_line_align) {
    info_line_item.reset();
  }
  if (!scale_changed) render_frame();
  // The folder shows its archives, or stops showing them, at once.
  if (settings.show_archives != old.show_archives) queue_relist(recursive);
  queue_overlay_refresh();
}

void AppCore::set_keymap(Keymap edited) {
  keymap = std::move(edited);
  if (settings_saving) save_keymap_file();  // a failed write keeps the key map in use
  if (help_on && !panels_hidden) queue_overlay_refresh();
}

void AppCore::apply_viewer_theme() {
  AppearanceMode mode = settings.appearance_mode;
  if (overrides.theme) {
    if (const auto launch = appearance_mode_of(*overrides.theme)) mode = *launch;
  }
  const bool want_dark = mode == AppearanceMode::System ? os_dark : mode == AppearanceMode::Dark;
  if (render_host) {
    const Rgb& colour = want_dark ? settings.letterbox : settings.letterbox_light;
    render_host->set_background(colour[0], colour[1], colour[2]);
  }
  if (hud_fonts) {
    hud_palette = hud_palette_for(want_dark);
    hud_fonts->palette = want_dark ? rk::hud::HudPalette::dark() : rk::hud::HudPalette::light();
  }
  if (want_dark != dark) {
    // The pie and the info line follow the theme: drawn again at the next tick.
    dark = want_dark;
    reset_view_state();
  }
}

}  // namespace rk::app
