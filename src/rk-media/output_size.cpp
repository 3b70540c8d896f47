/*
 * Scales a display size down into a box with one factor for both sides: 1920x1080 into 500x500
 * gives a scale of about 0.26 and 500x281.25, which ends as 500x280.
 */
#include "rk-media/output_size.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rk::media {

namespace {

std::uint32_t fitted_side(std::uint32_t side, double scale) {
  const double scaled = std::round(static_cast<double>(side) * scale);
  const double clamped =
      std::clamp(scaled, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  const auto value = static_cast<std::uint32_t>(clamped);
  // Raising to 2 comes before clearing the low bit, so 0 and 1 become 2, 281 becomes 280 and no
  // side ends at 0.
  return std::max<std::uint32_t>(value, 2) & ~1u;
}

}  // namespace

FrameSize fitted_output_size(std::uint32_t display_width, std::uint32_t display_height,
                             FrameSize box) {
  if (display_width == 0 || display_height == 0) {
    return {box.width < 3 ? 2 : box.width, box.height < 3 ? 2 : box.height};
  }
  const double by_width = static_cast<double>(box.width) / display_width;
  const double by_height = static_cast<double>(box.height) / display_height;
  const double scale = std::min(std::min(by_width, by_height), 1.0);
  return {fitted_side(display_width, scale), fitted_side(display_height, scale)};
}

}  // namespace rk::media
