#pragma once
// SharpenWatchdog: the watch over the one displayed preview that waits for its sharp image.
// Armed when such a preview is on screen, it fires 2 s later and forces the sharpen again.
//
// A plain value inside the application core; main thread only.

#include <chrono>
#include <cstdint>
#include <optional>

namespace rk::app {

inline constexpr std::chrono::seconds kSharpenWatchdogDelay{2};

struct SharpenWatchdog {
  std::optional<std::chrono::steady_clock::time_point> since;  // none: idle
  std::uint64_t item = 0;
  bool fired = false;
  std::uint8_t attempts = 0;  // firings since start-up, saturating; never reset

  bool armed_and_fired() const { return since.has_value() && fired; }
};

}  // namespace rk::app
