// Held zoom and pan keys, once per frame tick: the zoom and pan glides, and the Left and Right
// keys seeking a video whose picture cannot pan sideways.

#include "rk-app-core/commands/held_keys.h"

#include <algorithm>
#include <cmath>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

namespace {

constexpr float kRampSeconds = 1.4f;
constexpr float kLongestFrame = 0.1f;
constexpr float kZoomRateStart = 0.09f;
constexpr float kZoomRateGain = 1.38f;
constexpr float kPanSpeedStart = 85.0f;
constexpr float kPanSpeedGain = 1715.0f;
constexpr float kOverflowToPan = 1.0f;

float seconds_of(std::chrono::nanoseconds span) {
  return std::chrono::duration<float>(span).count();
}

// 0 when the glide starts, 1 from 1.4 s on.
float ramp(std::chrono::nanoseconds held) {
  return std::min(1.0f, seconds_of(held) / kRampSeconds);
}

float frame_seconds(std::chrono::nanoseconds frame) {
  return std::min(seconds_of(frame), kLongestFrame);
}

// One glide's step: starts it when it has not started; the time since it started and the time
// since its last step.
struct GlideStep {
  std::chrono::nanoseconds held{};
  std::chrono::nanoseconds frame{};
};
GlideStep glide_step(std::optional<Instant>& started_at, std::optional<Instant>& last_tick,
                     Instant now) {
  if (!started_at) started_at = now;
  const Instant previous = last_tick.value_or(*started_at);
  last_tick = now;
  return {now - *started_at, now > previous ? now - previous : std::chrono::nanoseconds::zero()};
}

}  // namespace

float zoom_glide_factor(std::chrono::nanoseconds held, std::chrono::nanoseconds frame,
                        int direction) {
  const float r = ramp(held);
  return std::exp(frame_seconds(frame) * static_cast<float>(direction) *
                  (kZoomRateGain * r * r + kZoomRateStart));
}

float pan_glide_distance(std::chrono::nanoseconds held, std::chrono::nanoseconds frame) {
  const float r = ramp(held);
  return (kPanSpeedGain * r * r + kPanSpeedStart) * frame_seconds(frame);
}

bool AppCore::apply_held_keys() {
  const Instant now = frame_time;
  int zoom_in = 0, zoom_out = 0, x = 0, y = 0;
  for (const auto& [key, action] : held_keys) {
    switch (action) {
      case Action::ZoomIn:
        ++zoom_in;
        break;
      case Action::ZoomOut:
        ++zoom_out;
        break;
      case Action::PanLeft:
        ++x;
        break;  // the picture moves right: its left part shows
      case Action::PanRight:
        --x;
        break;
      case Action::PanUp:
        ++y;
        break;
      case Action::PanDown:
        --y;
        break;
      default:
        break;
    }
  }

  bool moved = false;
  const int zoom_direction = zoom_in > 0 && zoom_out == 0   ? 1
                             : zoom_out > 0 && zoom_in == 0 ? -1
                                                            : 0;
  if (zoom_direction == 0) {
    held_ramp_timers[kZoomRampStart].reset();
    held_ramp_timers[kZoomRampLast].reset();
  } else {
    const GlideStep step =
        glide_step(held_ramp_timers[kZoomRampStart], held_ramp_timers[kZoomRampLast], now);
    view.zoom =
        std::min(std::max(view.zoom * zoom_glide_factor(step.held, step.frame, zoom_direction),
                          rk::render::kMinZoom),
                 rk::render::kMaxZoom);
    rebind_same_item();  // the representation the new zoom needs, when it is resident
    moved = true;
  }

  // Over a video session whose picture fits sideways, Left and Right seek instead of panning (an
  // animation on screen pans as a still does).
  bool seeking = false;
  if (x != 0 && video) {
    const bool overflows =
        fit_viewport && render_host &&
        std::max((displayed_picture_size().width - static_cast<float>(placement_viewport().width)) *
                     0.5f,
                 0.0f) > kOverflowToPan;
    if (!overflows) {
      if (!seek_repeat_at || now - *seek_repeat_at >= kHeldSeekRepeat) {
        seek_repeat_at = now;
        seek_video_by_step(x > 0);
      }
      x = 0;
      seeking = true;
    }
  }
  if (!seeking) seek_repeat_at.reset();

  if (x == 0 && y == 0) {
    held_ramp_timers[kPanRampStart].reset();
    held_ramp_timers[kPanRampLast].reset();
  } else {
    const GlideStep step =
        glide_step(held_ramp_timers[kPanRampStart], held_ramp_timers[kPanRampLast], now);
    const float distance = pan_glide_distance(step.held, step.frame);
    view.pan_x += static_cast<float>(x) * distance;
    view.pan_y += static_cast<float>(y) * distance;
    clamp_view_pan();
    moved = true;
  }

  if (!moved && !seeking) return false;
  if (render_host) render_host->set_view_transform(view);
  render_frame();
  return true;
}

}  // namespace rk::app
