#pragma once
// The fades of the three fading overlay elements (the folders panel, the inspector, the media
// pill): in over 0.1 s from the instant the element became visible, out over 0.25 s from the
// instant it was hidden, showing during the fade-out a copy of the content it had when it
// disappeared.
//
//   track_visibility(instants, frame.inspector.has_value(), cache.has_value(), now);  // shell
//   frame.inspector_alpha = fade_step(frame.inspector, cache, instants, now);         // pass
//
// Main thread only; `now` is the caller's clock.

#include <algorithm>
#include <chrono>
#include <optional>

namespace rk::app {

using OverlayInstant = std::chrono::steady_clock::time_point;

inline constexpr double kFadeInSeconds = 0.1;
inline constexpr double kFadeOutSeconds = 0.25;

// The two instants of one element: the one record of its fade, which the shell keeps in step
// with what is shown and the pass fades by.
struct FadeInstants {
  std::optional<OverlayInstant> shown_at;   // set when it becomes visible, cleared when hidden
  std::optional<OverlayInstant> hidden_at;  // set when hidden while a cache exists
};

// Keeps the instants in step with what the element's block says this iteration; true when the
// element became visible or hidden.
bool track_visibility(FadeInstants& instants, bool visible, bool cache_exists, OverlayInstant now);

inline double elapsed_seconds(OverlayInstant from, OverlayInstant to) {
  return std::chrono::duration<double>(to - from).count();
}

// The element's fade-out runs at `now`: the pass must go on drawing it.
inline bool fading_out(const FadeInstants& instants, OverlayInstant now) {
  return instants.hidden_at && elapsed_seconds(*instants.hidden_at, now) < kFadeOutSeconds;
}

// One element's fade step: a present block fades in and refreshes the cache; an absent block
// with a cache hidden less than 0.25 s ago becomes a copy of the cache fading out; otherwise the
// cache is dropped once its fade-out ended. Answers the element's fade, 0..1.
template <typename Block>
float fade_step(std::optional<Block>& block, std::optional<Block>& cache, FadeInstants& instants,
                OverlayInstant now) {
  if (block) {
    cache = *block;
    if (!instants.shown_at) return 1.0f;
    return float(std::min(elapsed_seconds(*instants.shown_at, now) / kFadeInSeconds, 1.0));
  }
  if (cache && instants.hidden_at) {
    const double u = elapsed_seconds(*instants.hidden_at, now) / kFadeOutSeconds;
    if (u < 1.0) {
      block = *cache;
      return float(1.0 - u);
    }
    cache.reset();
    instants.hidden_at.reset();
  }
  return 1.0f;
}

}  // namespace rk::app
