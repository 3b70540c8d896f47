#pragma once
// The slideshow's pace: the interval each item stays on screen, changed in steps by the faster
// and slower actions along a ladder of 0.1 s steps below half a second and 0.5 s steps above,
// always within 0.1 s to 60 s. The steps change the value in memory only, never the settings.

#include <chrono>
#include <cstdint>
#include <string>

namespace rk::app {

inline constexpr std::chrono::milliseconds kShortestSlideshowInterval{100};
inline constexpr std::chrono::seconds kLongestSlideshowInterval{60};

// The interval `steps` rungs further along the ladder (negative: faster). A value off the
// ladder moves by the same rule and is rounded to a tenth of a second.
std::chrono::nanoseconds adjusted_slideshow_interval(std::chrono::nanoseconds interval,
                                                     std::int32_t steps);

// The toast of a new interval, "3.5s": seconds with one decimal.
std::string interval_toast_text(std::chrono::nanoseconds interval);

}  // namespace rk::app
