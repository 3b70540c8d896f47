/*
 * Renders the disc by taking 16 samples in each pixel and classing each one as outside, swept or
 * track. The averages give both the smooth rim and the smooth edges of the sector. Pixels are
 * written straight into a transparent bitmap, so nothing is blended.
 */
#include "rk-hud/loading_pie.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rk-hud/hud_math.h"

namespace rk::hud {

HudBitmap draw_loading_pie(std::uint32_t diameter, float fraction, float emphasis, bool dark) {
  const std::uint32_t n = std::max<std::uint32_t>(8, diameter);
  HudBitmap b = HudBitmap::transparent(n, n);
  const float c = float(n) / 2;
  // The radius is one pixel short of half the side, which leaves a clear margin for the rim.
  const float r2 = (c - 1) * (c - 1);
  const float two_pi = 2 * std::numbers::pi_v<float>;
  const float sweep = two_pi * std::min(std::max(fraction, 0.0f), 1.0f);
  const float v = std::min(std::max(emphasis, 0.0f), 1.0f);
  const float swept_alpha = 0.85f + 0.15f * v, swept_grey = dark ? 1.0f : 0.08f;
  const float track_alpha = 0.42f + 0.18f * v, track_grey = dark ? 0.0f : 0.96f;
  constexpr float kOffsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};

  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      float alpha_sum = 0, grey_sum = 0;
      for (const float oy : kOffsets) {
        for (const float ox : kOffsets) {
          const float dx = float(x) + ox - c, dy = float(y) + oy - c;
          if (dx * dx + dy * dy > r2) continue;
          // Swapping the arguments and negating dy puts angle 0 at twelve o'clock and makes it
          // grow clockwise: a point due right gives pi / 2. The left half comes out negative and
          // is moved up by a full turn.
          float angle = std::atan2(dx, -dy);
          if (angle < 0) angle += two_pi;
          const bool swept = angle <= sweep;
          const float a = swept ? swept_alpha : track_alpha;
          alpha_sum += a;
          // Grey is weighted by alpha because the bitmap holds straight alpha. In a dark pie
          // without emphasis, 8 swept and 8 track samples give 6.8 / 10.16, a grey of 171, where a
          // plain mean would give 128.
          grey_sum += a * (swept ? swept_grey : track_grey);
        }
      }
      if (!(alpha_sum > 0)) continue;
      std::uint8_t* p = b.pixels.data() + (std::size_t{y} * n + x) * 4;
      const std::uint8_t grey = round_byte(grey_sum / alpha_sum * 255);
      p[0] = p[1] = p[2] = grey;
      // Dividing by all 16 samples, outside ones included, is what fades the rim.
      p[3] = round_byte(alpha_sum / 16 * 255);
    }
  }
  return b;
}

}  // namespace rk::hud
