/*
 * Builds the viewer's starting state from saved settings and an opened source, then lays the
 * launch's own choices over it. The constructor installs the item list and the values derived from
 * settings; apply_overrides later replaces some of them and moves the start position within that
 * list. The position is held in both `playlist.current` and `target`, so the two are set together.
 */
#include "rk-app-core/engine/app_core.h"

#include <algorithm>

#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/start_item.h"
#include "rk-app-core/settings/launch_overrides.h"

namespace rk::app {

namespace {

Duration seconds_duration(double seconds) {
  // The cast truncates to whole nanoseconds: 2.5 s becomes 2,500,000,000.
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

AppCore::AppCore(Settings loaded, Keymap loaded_keymap, rk::source::OpenedSource start,
                 std::unique_ptr<DecodePool> decode_pool, Instant now)
    : pool(std::move(decode_pool)),
      source(std::move(start.source)),
      keymap(std::move(loaded_keymap)),
      settings(std::move(loaded)),
      subtitle_engine(settings),
      frame_time(now) {
  if (!source) source = rk::source::empty_start_source().source;
  current_folder = std::move(start.folder);
  recursive = start.recursive;
  const std::uint64_t len = source->len();
  // The zero check keeps `len - 1` from wrapping; start index 7 in a 5-item list becomes 4.
  playlist = rk::core::Playlist(len, len == 0 ? 0 : std::min(start.start_index, len - 1));
  if (len > 0) target = playlist.current;
  view.scale_mode = view_scale_mode(settings.scale_mode);
  hold_delay = std::chrono::milliseconds(settings.hold_delay_ms);
  slideshow_interval = seconds_duration(settings.slideshow_interval_secs);
  info_shown = settings.show_image_info;
  hud_palette = hud_palette_for(true);
  timing.enabled = perf_diag();
}

// Members are destroyed in reverse declaration order, so without the explicit reset those declared
// after `pool` would go while its workers still ran.
AppCore::~AppCore() {
  // The workers stop before anything they could still be answering about is released.
  pool.reset();
}

void AppCore::apply_overrides(const rk::cli::ViewerOverrides& launch) {
  overrides = launch;
  if (launch.scale) view.scale_mode = view_scale_mode(scale_mode_of(*launch.scale));
  info_shown = launch.show_info.value_or(settings.show_image_info);
  if (launch.mute) live_mute_override = *launch.mute ? kLiveMuteOn : kLiveMuteOff;
  // Reverse adds 1 and shuffle adds 2, so both together give 3.
  play_order = static_cast<std::uint8_t>((launch.reverse ? 1 : 0) + (launch.shuffle ? 2 : 0));
  if (launch.details) {
    inspector_page = 0;
    help_on = false;
    panels_hidden = false;
  }
  if (launch.folders) left_panel_on = true;
  if (launch.slideshow) {
    // Without a given pace, the interval from the settings stays.
    if (const auto seconds = launch.slideshow->seconds) {
      slideshow_interval = seconds_duration(std::clamp(*seconds, 0.1, 60.0));
    }
    slideshow_on = true;
    shown_at = frame_time;
  }
  if (item_count() > 0) {
    // Reads `overrides`, so it must follow the assignment above; an index outside the list leaves
    // the constructor's position.
    if (const auto index = resolve_start_index(overrides, *source);
        index && *index < item_count()) {
      playlist.current = *index;
      target = *index;
    }
  }
}

std::string AppCore::window_title_of(std::uint64_t item) const {
  return window_title(item_name(item), item, item_count());
}

std::array<std::uint8_t, 16> hud_palette_for(bool dark_theme) {
  if (dark_theme) {
    return {0x00, 0x00, 0x00, 0x99, 0xff, 0xff, 0xff, 0xbc,
            0xbf, 0xc6, 0x00, 0x00, 0x00, 0x78, 0x7b, 0x82};
  }
  return {0xf4, 0xf5, 0xf7, 0x99, 0x00, 0x00, 0x00, 0x58,
          0x5c, 0x64, 0xff, 0xff, 0xff, 0x91, 0x94, 0x9b};
}

}  // namespace rk::app
