// The hold delay and the repeat interval of a held navigation key.

#include "rk-app-core/commands/held_navigation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rk::app {

namespace {

constexpr float kMaxInterval = 60.0f;

std::chrono::nanoseconds seconds(float value) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<float>(value));
}

}  // namespace

bool hold_delay_passed(std::optional<std::chrono::steady_clock::time_point> pressed_at,
                       std::chrono::nanoseconds hold_delay,
                       std::chrono::steady_clock::time_point now) {
  return !pressed_at || now >= *pressed_at + hold_delay;
}

std::chrono::nanoseconds advance_interval(std::chrono::nanoseconds held_for, float start_speed,
                                          float ramp_secs, float max_rate,
                                          std::chrono::nanoseconds refresh_period) {
  const float tiny = std::numeric_limits<float>::min();
  const float period = std::chrono::duration<float>(refresh_period).count();
  const float display_rate = 1.0f / std::max(period, tiny);
  const float cap = max_rate > 0.0f ? std::min(max_rate, display_rate) : display_rate;
  // At the display rate the refresh period is returned as given, which spares it the rounding of a
  // trip through float.
  const std::chrono::nanoseconds min_interval =
      cap >= display_rate ? refresh_period : seconds(1.0f / cap);
  const float s0 = std::min(start_speed, cap);
  // A start speed at or above the cap leaves nothing to ramp, so the shortest interval applies
  // from the first repeat.
  if (s0 >= cap) return min_interval;
  const float held = std::chrono::duration<float>(held_for).count();
  const float f = ramp_secs > 0.0f ? std::min(1.0f, held / ramp_secs) : 1.0f;
  // With a start of 4, a cap of 60 and a 2 s ramp, 1 s held gives f = 0.5 and speed = 32, an
  // interval of 31.25 ms.
  const float speed = (cap - s0) * f + s0;
  if (speed >= cap) return min_interval;
  const float lowest = std::chrono::duration<float>(min_interval).count();
  // A speed of zero, as at the start of a ramp from 0, is raised to `tiny` so the division stays
  // finite; the clamp then brings it to 60 s before the conversion to integer nanoseconds, which
  // could not hold it.
  return seconds(std::clamp(1.0f / std::max(speed, tiny), lowest, kMaxInterval));
}

}  // namespace rk::app
