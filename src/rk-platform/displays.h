#pragma once
// The monitors of the display server: their rectangles on the virtual screen and the refresh rate
// of the primary one, for placing the main window and pacing held-key repeats.
//
// Main thread only, while an EventLoop exists (the window layer is up).

#include <cstdint>
#include <optional>
#include <vector>

#include "gl_window.h"

namespace rk::platform {

struct DisplayRect {
  std::int32_t x = 0;  // physical pixels on the virtual screen
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const DisplayRect&) const = default;
};

// Every monitor's full rectangle, the primary one first; empty when the system says nothing.
std::vector<DisplayRect> display_rects();

// The current refresh rate of the primary monitor in whole hertz as the system reports it
// (0 when it reports none); none when its display mode cannot be read.
std::optional<int> primary_refresh_rate();

// The full rectangle of the monitor the window is on; none when the system does not say.
std::optional<DisplayRect> display_rect_of(const GlWindow& window);

}  // namespace rk::platform
