/*
 * Paints the picture in layers through one rectangle helper, each later fill overwriting what lies
 * under it. The grey ground goes first, then the corners, then the centre, so on small pictures
 * the white covers the squares' inner pixels. Sizes and starts are derived from the picture's
 * sides, and a side too short for a shape drops that shape.
 */
#include "rk-render/placeholder_pattern.h"

#include <algorithm>
#include <array>

namespace rk::render {

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Does no clipping: the caller must keep x0 + w and y0 + h within the picture, or the writes run
// past a row or the buffer.
void fill(std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x0,
          std::uint32_t y0, std::uint32_t w, std::uint32_t h, Rgb colour) {
  for (std::uint32_t y = y0; y < y0 + h; ++y) {
    std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x0) * 4;
    for (std::uint32_t x = 0; x < w; ++x, p += 4) {
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
      p[3] = 255;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> placeholder_pattern(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  if (pixels.empty()) return pixels;
  fill(pixels, width, 0, 0, width, height, {40, 40, 40});

  // Halving the sides keeps the squares from overlapping: 1600 x 1000 gives 120, 4 x 4 gives 2,
  // and 3 x 1 gives 0, which paints none.
  const std::uint32_t n = std::min({width / 2, height / 2, 120u});
  fill(pixels, width, 0, 0, n, n, {220, 30, 30});
  fill(pixels, width, width - n, 0, n, n, {30, 200, 30});
  fill(pixels, width, 0, height - n, n, n, {40, 80, 230});
  fill(pixels, width, width - n, height - n, n, n, {230, 210, 30});

  const std::uint32_t gw = width / 4 < 3 ? 2 : width / 4;
  const std::uint32_t gh = height / 4 < 3 ? 2 : height / 4;
  // Integer starts; a side of 0 or 1 would start before the picture, and paints nothing.
  const std::int64_t x0 = std::int64_t(width / 2) - gw / 2;
  const std::int64_t y0 = std::int64_t(height / 2) - gh / 2;
  if (x0 < 0 || y0 < 0) return pixels;
  // The rectangle is clipped to the picture (a 2-pixel rectangle on a side of 2 or 3).
  const auto w = std::uint32_t(std::min<std::int64_t>(gw, width - x0));
  const auto h = std::uint32_t(std::min<std::int64_t>(gh, height - y0));
  fill(pixels, width, std::uint32_t(x0), std::uint32_t(y0), w, h, {255, 255, 255});
  return pixels;
}

}  // namespace rk::render
