#pragma once
// The loading indicator: a small pie in the top-right corner while the image the user asked for
// is not on screen yet. It appears after 0.12 s and fills along 1 - 2^(-t / average), the
// average being a moving average of recent waits, never past 93 % until the image arrives; then
// it completes and fades out over 0.18 s. A navigation press held back because the current image
// is still loading makes it brighter for a moment (a pulse decaying over 0.3 s).
//
// A value inside the application core; main thread only.

#include <chrono>
#include <optional>

namespace rk::app {

inline constexpr std::chrono::milliseconds kLoadingShowAfter{120};
inline constexpr std::chrono::milliseconds kLoadingFadeFor{180};
inline constexpr std::chrono::milliseconds kLoadingPulseFor{300};

struct LoadingIndicator {
  std::optional<std::chrono::steady_clock::time_point> wait_started;
  std::optional<std::chrono::steady_clock::time_point> fade_started;
  float avg_load_secs = 0.25f;  // within [0.06, 2]
  bool visible = false;         // the pie layer is shown
  bool drawn = false;           // the parameters below are those of the uploaded picture
  float drawn_fraction = 0;
  float drawn_pulse = 0;
  float drawn_alpha = 0;
};

// The pie's fill t seconds into a wait with the given average wait: 1 - 2^(-t / avg), the
// average taken at least 0.06 s, at most 0.93.
float loading_fraction(float t, float avg_load_secs);
// The moving average after a wait of t seconds: 30 % of the new wait, kept within [0.06, 2].
float next_load_average(float t, float avg_load_secs);
// The brightening after a held-back navigation press: 1 at the press, 0 after 0.3 s.
float loading_pulse(std::chrono::steady_clock::time_point now,
                    std::optional<std::chrono::steady_clock::time_point> blocked_at);

}  // namespace rk::app
