/*
 * Brings a settings record into range in place, field by field. Floats go through finite_clamped,
 * whole numbers are only bounded, the slideshow interval has its own path through integer
 * nanoseconds, and panel positions are kept or dropped whole. The subtitle style is moved out,
 * cleaned by sanitize_subtitle_style and moved back. No field's result depends on another field,
 * so the order of the steps is free.
 */
#include "settings_sanitize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rk::app {

namespace {

constexpr float kShadowOffsetLimit = 0.10526316f;  // 2 / 19 of the text size
constexpr float kShadowBlurLimit = 0.21052632f;    // 4 / 19 of the text size

// The default when not finite, then clamped to low..high.
float finite_clamped(float value, float fallback, float low, float high) {
  // This must come before the clamp: NaN compares false with both bounds, so std::clamp would hand
  // it back unchanged. Infinity takes the default too, not the nearest bound.
  if (!std::isfinite(value)) value = fallback;
  return std::clamp(value, low, high);
}

// The interval as a duration rounded to the nearest nanosecond, held to 0.1 s..60 s.
double slideshow_interval(double secs) {
  // Clamping to 0..60 first keeps secs * 1e9 within what llround can return; 1e30 would overflow
  // it. The 0.1 s minimum is applied later, in nanoseconds: 0.01 gives 10,000,000, raised to
  // 100,000,000, which returns as 0.1.
  if (!std::isfinite(secs)) secs = 4.0;
  secs = std::clamp(secs, 0.0, 60.0);
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  const auto nanos = std::clamp<std::int64_t>(std::llround(secs * 1e9), kNanosPerSecond / 10,
                                              60 * kNanosPerSecond);
  // Whole seconds and the remainder are converted apart: 2.0000000006 rounds to 2,000,000,001 ns
  // and returns as 2 + 1e-9.
  return static_cast<double>(nanos / kNanosPerSecond) +
         static_cast<double>(nanos % kNanosPerSecond) / 1e9;
}

void drop_unless_finite(std::optional<PanelPosition>& position) {
  if (position && !(std::isfinite((*position)[0]) && std::isfinite((*position)[1]))) {
    position.reset();
  }
}

}  // namespace

SubtitleStyle sanitize_subtitle_style(SubtitleStyle style) {
  // Fallbacks come from a default-constructed style, so they follow the struct's own initial
  // values.
  const SubtitleStyle defaults;
  style.size_pct = finite_clamped(style.size_pct, defaults.size_pct, 0.01f, 0.17f);
  style.outline_ratio = finite_clamped(style.outline_ratio, defaults.outline_ratio, 0.0f, 0.1f);
  style.background_radius_ratio =
      finite_clamped(style.background_radius_ratio, defaults.background_radius_ratio, 0.0f, 1.0f);
  style.background_pad_ratio =
      finite_clamped(style.background_pad_ratio, defaults.background_pad_ratio, 0.0f, 1.0f);
  style.vertical_offset_pct =
      finite_clamped(style.vertical_offset_pct, defaults.vertical_offset_pct, -0.5f, 0.9f);
  style.max_line_pct = finite_clamped(style.max_line_pct, defaults.max_line_pct, 0.2f, 1.0f);
  style.line_spacing = finite_clamped(style.line_spacing, defaults.line_spacing, 0.8f, 2.0f);
  style.opacity = finite_clamped(style.opacity, defaults.opacity, 0.0f, 1.0f);
  if (style.shadow) {
    const Shadow shadow_defaults;
    Shadow& shadow = *style.shadow;
    shadow.dx_ratio = finite_clamped(shadow.dx_ratio, shadow_defaults.dx_ratio, -kShadowOffsetLimit,
                                     kShadowOffsetLimit);
    shadow.dy_ratio = finite_clamped(shadow.dy_ratio, shadow_defaults.dy_ratio, -kShadowOffsetLimit,
                                     kShadowOffsetLimit);
    shadow.blur_ratio =
        finite_clamped(shadow.blur_ratio, shadow_defaults.blur_ratio, 0.0f, kShadowBlurLimit);
  }
  return style;
}

void sanitize_settings(Settings& settings) {
  // The fallbacks 2 and 5 are literals here and must match the defaults of Settings.
  settings.start_speed = finite_clamped(settings.start_speed, 2.0f, 1.0f, 60.0f);
  settings.ramp_secs = finite_clamped(settings.ramp_secs, 5.0f, 0.0f, 30.0f);
  // Unsigned fields cannot be negative, so an upper bound is enough where zero is allowed.
  settings.max_advance_rate = std::min<std::uint32_t>(settings.max_advance_rate, 1000);
  settings.hold_delay_ms = std::min<std::uint32_t>(settings.hold_delay_ms, 2000);
  settings.info_opacity = std::min<std::uint8_t>(settings.info_opacity, 100);
  settings.panel_opacity = std::clamp<std::uint8_t>(settings.panel_opacity, 50, 100);
  settings.describe_max_tokens = std::clamp<std::uint32_t>(settings.describe_max_tokens, 16, 4096);
  settings.subtitle_style = sanitize_subtitle_style(std::move(settings.subtitle_style));
  settings.slideshow_interval_secs = slideshow_interval(settings.slideshow_interval_secs);
  drop_unless_finite(settings.panel_pos_inspector);
  drop_unless_finite(settings.panel_pos_tree);
  drop_unless_finite(settings.panel_pos_help);
}

}  // namespace rk::app
