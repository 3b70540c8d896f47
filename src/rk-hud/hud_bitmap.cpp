/*
 * Creates cleared pictures, composites single pixels and makes faded copies, working directly on
 * the RGBA bytes.
 */
#include "rk-hud/hud_bitmap.h"

#include <algorithm>
#include <cmath>

#include "rk-hud/hud_math.h"

namespace rk::hud {

HudBitmap HudBitmap::transparent(std::uint32_t width, std::uint32_t height) {
  HudBitmap b;
  b.width = width;
  b.height = height;
  b.pixels.assign(std::size_t{width} * height * 4, 0);
  return b;
}

void blend_pixel(HudBitmap& bitmap, std::int64_t x, std::int64_t y, std::uint32_t rgb, float a) {
  // Written as a negation so that a NaN alpha is skipped too.
  if (!(a > 0) || x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height) return;
  std::uint8_t* p = bitmap.pixels.data() + (static_cast<std::size_t>(y) * bitmap.width + x) * 4;
  const float d = p[3] / 255.0f;
  const float out = a + d * (1 - a);
  if (!(out > 0)) return;
  const float keep = d * (1 - a);
  const std::uint8_t src[3] = {red_of(rgb), green_of(rgb), blue_of(rgb)};
  // Straight alpha needs the weighted sum divided by the new alpha: over an empty pixel, a = 0.5
  // gives out = 0.5 and the source colour unchanged.
  for (int k = 0; k < 3; ++k) p[k] = round_byte((p[k] * keep + src[k] * a) / out);
  p[3] = round_byte(out * 255);
}

HudBitmap with_alpha_scaled(const HudBitmap& bitmap, float factor) {
  HudBitmap copy = bitmap;
  // NaN is handled first because clamp would not turn it into a number.
  const float f = std::isnan(factor) ? 0.0f : std::clamp(factor, 0.0f, 1.0f);
  if (f == 1.0f) return copy;
  for (std::size_t i = 3; i < copy.pixels.size(); i += 4)
    copy.pixels[i] = round_byte(copy.pixels[i] * f);
  return copy;
}

}  // namespace rk::hud
