#pragma once
// Brings a Settings record into its valid ranges. A value that is not finite (NaN or infinity)
// first takes its default, then numbers are clamped; applying it twice changes nothing more.

#include "settings.h"

namespace rk::app {

// start_speed 1..60, ramp_secs 0..30, max_advance_rate <= 1000, hold_delay_ms <= 2000,
// info_opacity <= 100, panel_opacity 50..100, describe_max_tokens 16..4096, the subtitle style,
// slideshow_interval_secs 0.1..60 held to whole nanoseconds. A panel position with a coordinate
// that is not finite is dropped (the panel takes its default place), so every stored float is
// finite and records compare equal to themselves.
void sanitize_settings(Settings& settings);

// Non-finite ratios take their defaults, then each is clamped to its range; the shadow's only
// when one is present. font_family, the colours and the presence of the shadow stay.
SubtitleStyle sanitize_subtitle_style(SubtitleStyle style);

}  // namespace rk::app
