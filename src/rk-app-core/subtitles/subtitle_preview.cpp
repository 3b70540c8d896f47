/*
 * Paints a film-like backdrop on a canvas that may be taller than the request, blends the
 * rasterised sample lines over it, and returns the bottom rows. Text size and placement are worked
 * out on the full canvas, so a low preview shows the text at the scale of a whole frame. The crop
 * therefore comes last.
 */
#include "rk-app-core/subtitles/subtitle_preview.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "rk-app-core/subtitles/subtitle_params.h"

namespace rk::app {

namespace {

std::uint8_t channel(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));  // truncated
}

}  // namespace

std::vector<std::uint8_t> render_subtitle_preview(rk::hud::SubtitleRasterizer& rasterizer,
                                                  const SubtitleStyle& style, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t bar) {
  const std::uint32_t w = std::max(width, 1u);
  const std::uint32_t h = std::max(height, 1u);
  const float W = static_cast<float>(w);
  // An 800x150 request gets a canvas of 450 rows; 400x400 keeps its 400, being taller than 225.
  const float Hc = std::max(W / 1.7777778f, static_cast<float>(h));
  const auto rows = static_cast<std::uint32_t>(std::ceil(Hc));
  // At 800x450 the band is 800 / 2.39 = 334.7 rows high, leaving bars of 57.6 above and below.
  const float h_pic = std::min(W / 2.39f, Hc);
  const float o = 2.39f * h_pic;
  const float t = (W - o) / 2;
  const float g = (Hc - h_pic) / 2;

  // The backdrop: a horizontal gradient from dark blue-grey to a warm light tone with a soft
  // streak at 72 % of the width, darkened toward its bottom, between bars of the given colour.
  std::vector<std::uint8_t> canvas(std::size_t{w} * rows * 4);
  for (std::uint32_t y = 0; y < rows; ++y) {
    const float yc = static_cast<float>(y) + 0.5f;
    for (std::uint32_t x = 0; x < w; ++x) {
      const float xc = static_cast<float>(x) + 0.5f;
      std::uint8_t* p = canvas.data() + (std::size_t{y} * w + x) * 4;
      p[3] = 255;
      // Pixel centres decide, so a fractional edge needs no blending: with the band ending near
      // 392.4, row 392 (centre 392.5) is already bar.
      if (yc < g || yc >= g + h_pic || xc < t || xc >= t + o) {
        p[0] = bar & 0xFF;
        p[1] = (bar >> 8) & 0xFF;
        p[2] = (bar >> 16) & 0xFF;
        continue;
      }
      const float n = std::clamp((xc - t) / o, 0.0f, 1.0f);
      // Peaks at 0.72 and reaches zero 0.16 to either side, at 0.56 and 0.88.
      const float glow = std::clamp(1 - std::abs(n - 0.72f) / 0.16f, 0.0f, 1.0f);
      const float s = (3 - 2 * n) * n * n;
      const float f = std::clamp((yc - g) / h_pic, 0.0f, 1.0f);
      // Full brightness down to 72 % of the band's height, then a linear fall to 0.72 at its
      // bottom.
      const float shade = 1 - std::clamp((f - 0.72f) / 0.28f, 0.0f, 1.0f) * 0.28f;
      p[0] = channel((46 * glow + 177 * s + 28) * shade);
      p[1] = channel((44 * glow + 164 * s + 34) * shade);
      p[2] = channel((30 * glow + 132 * s + 46) * shade);
    }
  }

  const std::vector<std::string> lines(std::begin(kPreviewLines), std::end(kPreviewLines));
  const rk::hud::SubtitleParams params = subtitle_render_params(style, W, Hc);
  if (const rk::hud::SubtitleBitmap* b = render_subtitle_lines(rasterizer, lines, params)) {
    const float bw = static_cast<float>(b->width), bh = static_cast<float>(b->height);
    const float x = std::round(std::max((W - bw) / 2, 0.0f));
    const float offset = style.vertical_offset_pct * Hc;
    // Measured from the band's bottom, not the canvas's, as the band stands in for the video.
    float baseline = g + h_pic - offset;
    if (offset > 0) baseline = std::min(baseline, Hc - offset);
    baseline = std::min(baseline, Hc);
    const float p_c = std::min({std::max(static_cast<float>(b->pad), 0.0f), bh / 2, bw / 2});
    const float content = std::max(bh - 2 * p_c, 0.0f);
    // Rounded to whole pixels because the blend below copies bitmap pixels one to one, without
    // resampling.
    const float y = std::round(std::max(baseline, content) - content - p_c);
    const auto x0 = static_cast<std::int64_t>(x), y0 = static_cast<std::int64_t>(y);
    for (std::uint32_t r = 0; r < b->height; ++r) {
      const std::int64_t ty = y0 + r;
      // Signed coordinates let a bitmap that overhangs the canvas be clipped pixel by pixel.
      if (ty < 0 || ty >= rows) continue;
      for (std::uint32_t c = 0; c < b->width; ++c) {
        const std::int64_t tx = x0 + c;
        if (tx < 0 || tx >= w) continue;
        const std::uint8_t* s = b->pixels.data() + (std::size_t{r} * b->width + c) * 4;
        const std::uint32_t a = s[3];
        if (a == 0) continue;
        std::uint8_t* d = canvas.data() + (static_cast<std::size_t>(ty) * w + tx) * 4;
        for (int k = 0; k < 3; ++k) {
          // The bitmap's colour is added unscaled, so it is taken as already multiplied by its
          // alpha: 64 at alpha 128 over 200 gives 64 + 100 = 164.
          const std::uint32_t under = (d[k] * (255 - a) + 127) / 255;  // rounded
          d[k] = static_cast<std::uint8_t>(std::min(s[k] + under, 255u));
        }
      }
    }
  }
  // The bottom h rows.
  const std::size_t skip = std::size_t{rows - h} * w * 4;
  // The canvas has at least h rows, so the skip cannot wrap; for 800x150 it drops the top 300.
  return std::vector<std::uint8_t>(canvas.begin() + static_cast<std::ptrdiff_t>(skip),
                                   canvas.end());
}

}  // namespace rk::app
