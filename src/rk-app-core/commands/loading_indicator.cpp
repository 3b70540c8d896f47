// The loading indicator's per-frame step and its picture.

#include "rk-app-core/commands/loading_indicator.h"

#include <algorithm>
#include <cmath>

#include "rk-app-core/engine/app_core.h"
#include "rk-hud/loading_pie.h"

namespace rk::app {

namespace {

// The floor also keeps the division in loading_fraction away from zero.
constexpr float kMinAverage = 0.06f;
constexpr float kMaxAverage = 2.0f;
constexpr float kMaxFraction = 0.93f;

// Gives zero when the second time is not later, so a clock reading before the stored start never
// yields a negative wait.
float seconds_between(Instant from, Instant to) {
  return to > from ? std::chrono::duration<float>(to - from).count() : 0.0f;
}

float secs(std::chrono::milliseconds d) { return std::chrono::duration<float>(d).count(); }

}  // namespace

// With an average of 0.25 s, a wait of 0.25 s fills half the pie, and the cap is reached after
// about 0.96 s.
float loading_fraction(float t, float avg_load_secs) {
  return std::min(1.0f - std::exp2(-t / std::max(avg_load_secs, kMinAverage)), kMaxFraction);
}

// A wait of 1 s on an average of 0.25 s gives 0.3 + 0.175 = 0.475 s.
float next_load_average(float t, float avg_load_secs) {
  return std::clamp(0.3f * t + 0.7f * avg_load_secs, kMinAverage, kMaxAverage);
}

float loading_pulse(Instant now, std::optional<Instant> blocked_at) {
  if (!blocked_at) return 0.0f;
  return std::clamp(1.0f - seconds_between(*blocked_at, now) / secs(kLoadingPulseFor), 0.0f, 1.0f);
}

bool AppCore::waiting_for_current_image() const {
  if (!target) return false;
  if (!is_shown(*target)) return true;
  if (!displayed_awaiting_upgrade()) return false;
  // Steady navigation through previews does not wait for their sharp images, unless the
  // watchdog asked for the displayed one again and it is still awaited.
  if (!held_nav_kind()) return true;
  // The item check keeps a watchdog that fired for another image from counting as a wait for this
  // one.
  return sharpen_watchdog.armed_and_fired() && sharpen_watchdog.item == displayed;
}

// Clearing drawn makes the next draw upload a picture even if its parameters match the last ones.
void AppCore::hide_loading_pie() {
  if (render_host) render_host->set_pie_layer(nullptr, 0);
  loader.visible = loader.drawn = false;
  render_frame();
}

// Returns true while a wait or a fade still needs further ticks, and false once there is nothing
// left to animate.
bool AppCore::tick_loading_indicator(Instant now) {
  const float pulse = loading_pulse(now, blocked_at);
  if (waiting_for_current_image()) {
    loader.fade_started.reset();
    if (!loader.wait_started) loader.wait_started = now;
    const float t = seconds_between(*loader.wait_started, now);
    if (t >= secs(kLoadingShowAfter)) {
      draw_loading_indicator(loading_fraction(t, loader.avg_load_secs), pulse, 1.0f);
    } else if (loader.visible) {
      hide_loading_pie();  // left over from a wait whose fade was cut short
    }
    return true;
  }
  // First tick after a wait ended. The wait enters the average even if it was too short to show
  // the pie, but only a visible pie has something to fade.
  if (loader.wait_started) {
    const float t = seconds_between(*loader.wait_started, now);
    loader.wait_started.reset();
    loader.avg_load_secs = next_load_average(t, loader.avg_load_secs);
    if (loader.visible) loader.fade_started = now;
  }
  if (loader.fade_started) {
    const float u = seconds_between(*loader.fade_started, now);
    if (u < secs(kLoadingFadeFor)) {
      draw_loading_indicator(1.0f, pulse, 1.0f - u / secs(kLoadingFadeFor));
      return true;
    }
    loader.fade_started.reset();
  }
  if (loader.visible) hide_loading_pie();
  return false;
}

void AppCore::draw_loading_indicator(float fraction, float pulse, float alpha) {
  // The comparison is with the last uploaded values, not the last requested ones, so small steps
  // add up until one passes its tolerance and the pie is drawn again.
  if (loader.drawn && loader.visible && std::abs(loader.drawn_fraction - fraction) < 0.01f &&
      std::abs(loader.drawn_pulse - pulse) < 0.04f &&
      std::abs(loader.drawn_alpha - alpha) < 0.02f) {
    return;
  }
  // The sizes grow with the display scale: 46 pixels across at scale 1 and 92 at scale 2, never
  // below 12.
  const auto diameter =
      static_cast<std::uint32_t>(std::max(std::lround(46.0f * scale_factor), 12L));
  rk::hud::HudBitmap pie = rk::hud::draw_loading_pie(diameter, fraction, pulse, dark);
  if (alpha < 1.0f) pie = rk::hud::with_alpha_scaled(pie, std::max(alpha, 0.0f));
  if (render_host) {
    const rk::render::HudBitmap layer{pie.pixels, pie.width, pie.height};
    render_host->set_pie_layer(
        &layer, static_cast<std::uint32_t>(std::max(std::lround(24.0f * scale_factor), 4L)));
  }
  loader.visible = loader.drawn = true;
  loader.drawn_fraction = fraction;
  loader.drawn_pulse = pulse;
  loader.drawn_alpha = alpha;
  render_frame();
}

}  // namespace rk::app
