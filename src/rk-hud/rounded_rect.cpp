/*
 * Computes how much of a pixel a rounded rectangle covers, and uses that one function both to
 * blend a rectangle into an existing bitmap and to build a new one. Coverage is worked out
 * relative to the rectangle's own corner, so clipping against the bitmap doesn't shift the arcs.
 */
#include "rk-hud/rounded_rect.h"

#include <algorithm>
#include <cmath>

#include "rk-hud/hud_math.h"

namespace rk::hud {

float rounded_rect_coverage(float i, float j, float w, float h, float r) {
  if (!(r > 0)) return 1.0f;
  const float cx = i + 0.5f, cy = j + 0.5f;
  // Subtracting the nearest point of the rectangle spanned by the arc centres leaves 0 along the
  // straight parts. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp requires.
  const float px = cx - std::clamp(cx, r, std::max(r, w - r));
  const float py = cy - std::clamp(cy, r, std::max(r, h - r));
  const float d2 = px * px + py * py;
  // Without this return, a radius below 0.5 would leave the interior partly covered: r = 0.25
  // would give 0.75.
  if (d2 == 0) return 1.0f;
  return std::clamp(r - std::sqrt(d2) + 0.5f, 0.0f, 1.0f);
}

void fill_rounded_rect(HudBitmap& bitmap, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, float radius, std::uint32_t rgb, float opacity) {
  if (width <= 0 || height <= 0) return;
  // Only the part inside the bitmap is visited.
  const std::int64_t i0 = std::max<std::int64_t>(0, -std::int64_t{x});
  const std::int64_t j0 = std::max<std::int64_t>(0, -std::int64_t{y});
  // For x = -3 and width 20 in a 6 px wide bitmap, i runs from 3 to 8. A rectangle wholly outside
  // gets an end at or before its start, so the loop doesn't run.
  const std::int64_t i1 = std::min<std::int64_t>(width, std::int64_t{bitmap.width} - x);
  const std::int64_t j1 = std::min<std::int64_t>(height, std::int64_t{bitmap.height} - y);
  for (std::int64_t j = j0; j < j1; ++j) {
    for (std::int64_t i = i0; i < i1; ++i) {
      const float a =
          rounded_rect_coverage(float(i), float(j), float(width), float(height), radius) * opacity;
      blend_pixel(bitmap, x + i, y + j, rgb, a);
    }
  }
}

HudBitmap new_rounded_bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t rgba,
                             float radius) {
  HudBitmap b = HudBitmap::transparent(width, height);
  // A negative radius becomes 0, which fills the whole picture with the colour's alpha unchanged.
  const float r = std::min(float(std::min(width, height)) * 0.5f, std::max(0.0f, radius));
  const std::uint8_t alpha = alpha_of(rgba);
  for (std::uint32_t j = 0; j < height; ++j) {
    for (std::uint32_t i = 0; i < width; ++i) {
      const float c =
          r > 0 ? rounded_rect_coverage(float(i), float(j), float(width), float(height), r) : 1.0f;
      if (!(c > 0)) continue;
      std::uint8_t* p = b.pixels.data() + (std::size_t{j} * width + i) * 4;
      p[0] = red_of(rgba);
      p[1] = green_of(rgba);
      p[2] = blue_of(rgba);
      p[3] = r > 0 ? round_byte(c * float(alpha)) : alpha;
    }
  }
  return b;
}

}  // namespace rk::hud
