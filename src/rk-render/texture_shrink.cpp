#include "rk-render/texture_shrink.h"

#include <algorithm>
#include <cstring>

namespace rk::render {

ShrunkPixels shrink_to_texture_limit(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t max_side,
                                     std::uint32_t bytes_per_pixel) {
  ShrunkPixels result;
  result.pixels = pixels;
  result.width = width;
  result.height = height;
  if ((width <= max_side && height <= max_side) || max_side == 0) return result;

  const double f = double(max_side) / double(std::max(width, height));
  const auto side = [&](std::uint32_t s) {
    return std::clamp<std::uint32_t>(std::uint32_t(double(s) * f), 1, max_side);
  };
  const std::uint32_t w = side(width);
  const std::uint32_t h = side(height);

  std::vector<std::uint64_t> source_columns(w);
  for (std::uint32_t x = 0; x < w; ++x) {
    source_columns[x] = std::uint64_t(x) * width / w * bytes_per_pixel;
  }
  const std::uint64_t source_row = std::uint64_t(width) * bytes_per_pixel;
  result.storage.resize(std::size_t(std::uint64_t(w) * h * bytes_per_pixel));
  std::uint8_t* out = result.storage.data();
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = pixels.data() + std::uint64_t(y) * height / h * source_row;
    for (std::uint32_t x = 0; x < w; ++x, out += bytes_per_pixel) {
      std::memcpy(out, row + source_columns[x], bytes_per_pixel);
    }
  }
  result.pixels = result.storage;
  result.width = w;
  result.height = h;
  return result;
}

}  // namespace rk::render
