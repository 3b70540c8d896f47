#pragma once
// StartupImage: the first picture and window title, handed to the shell when it creates the
// main window, so that the window never opens empty when there is something to show.

#include <cstdint>
#include <string>
#include <vector>

#include "rk-decode/colour_transform.h"

namespace rk::app {

// The placeholder shown at start-up for a current item that fails to decode.
inline constexpr std::uint32_t kStartupPlaceholderWidth = 1600;
inline constexpr std::uint32_t kStartupPlaceholderHeight = 1000;

struct StartupImage {
  std::vector<std::uint8_t> pixels;  // RGBA8, or RGBA half floats when is_f16
  rk::decode::ColourTransform colour;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float peak = 1.0f;
  bool is_f16 = false;
  std::string title;
};

}  // namespace rk::app
