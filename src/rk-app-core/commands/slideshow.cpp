// The slideshow's switch and pace. The step itself runs in the frame tick: once the current item
// has been on screen for the interval, the list moves on in the direction the user last went.

#include "rk-app-core/commands/slideshow.h"

#include <fmt/format.h>

#include <cmath>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

namespace {

constexpr double kFineStep = 0.1;
constexpr double kCoarseStep = 0.5;
// The fine steps reach up to half a second; the tolerance keeps them on the way down at 0.5 s.
constexpr double kFineBelowGoingUp = 0.499999999;
constexpr double kFineUpToGoingDown = 0.500000001;

constexpr std::string_view kSlideshowOn = "Slideshow";
constexpr std::string_view kSlideshowOff = "Slideshow Stopped";

}  // namespace

std::chrono::nanoseconds adjusted_slideshow_interval(std::chrono::nanoseconds interval,
                                                     std::int32_t steps) {
  double seconds = std::chrono::duration<double>(interval).count();
  const int sign = steps > 0 ? 1 : -1;
  for (std::int64_t i = 0; i < std::abs(static_cast<std::int64_t>(steps)); ++i) {
    const bool fine = sign > 0 ? seconds < kFineBelowGoingUp : seconds <= kFineUpToGoingDown;
    const double step = fine ? kFineStep : kCoarseStep;
    seconds = std::round((seconds + step * sign) * 10.0) / 10.0;  // halves away from zero
  }
  const auto adjusted = std::chrono::round<std::chrono::nanoseconds>(
      std::chrono::duration<double>(std::max(seconds, 0.0)));
  return std::clamp<std::chrono::nanoseconds>(adjusted, kShortestSlideshowInterval,
                                              kLongestSlideshowInterval);
}

std::string interval_toast_text(std::chrono::nanoseconds interval) {
  return fmt::format("{:.1f}s", std::chrono::duration<double>(interval).count());
}

void AppCore::toggle_slideshow() {
  slideshow_on = !slideshow_on;
  if (!slideshow_on) {
    show_toast(std::string(kSlideshowOff), ToastIcon::None);
    return;
  }
  shown_at = frame_time;  // the first step comes one whole interval from now
  show_toast(std::string(kSlideshowOn), ToastIcon::None);
}

void AppCore::adjust_slideshow_interval(std::int32_t steps) {
  slideshow_interval = adjusted_slideshow_interval(slideshow_interval, steps);
  show_toast(interval_toast_text(slideshow_interval), ToastIcon::None);
}

}  // namespace rk::app
