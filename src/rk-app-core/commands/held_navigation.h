#pragma once
// The navigation step and the pace of a held navigation key: a held key never runs ahead of the
// screen. A step is taken only while the current item is on screen; while the key stays down,
// the next step waits both for the new item to appear and for the repeat interval, which shrinks
// along a ramp from the start speed to the display's refresh rate (or the configured cap).

#include <chrono>
#include <cstdint>
#include <optional>

namespace rk::app {

// The four navigation steps, equal to the Action values of next, prev, random, random_prev.
inline constexpr std::uint8_t kNavNext = 0;
inline constexpr std::uint8_t kNavPrev = 1;
inline constexpr std::uint8_t kNavRandom = 2;
inline constexpr std::uint8_t kNavRandomPrev = 3;

// Whether a navigation input held since `pressed_at` repeats by `now`: the hold delay has passed
// (a hold without a press instant counts as past it). Until then a held key has stepped once.
bool hold_delay_passed(std::optional<std::chrono::steady_clock::time_point> pressed_at,
                       std::chrono::nanoseconds hold_delay,
                       std::chrono::steady_clock::time_point now);

// The time between two steps of a key held for `held_for` beyond the hold delay: the rate ramps
// linearly from `start_speed` images a second to the cap over `ramp_secs`; the cap is
// `max_rate` when it is set and below the display rate, else the display rate. Never shorter
// than one refresh period (or 1 / cap), never longer than 60 s. Single-precision arithmetic.
std::chrono::nanoseconds advance_interval(std::chrono::nanoseconds held_for, float start_speed,
                                          float ramp_secs, float max_rate,
                                          std::chrono::nanoseconds refresh_period);

}  // namespace rk::app
