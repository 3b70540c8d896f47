/*
 * Reduces an oversized picture by copying whole pixels, with no blending, so the pixel format
 * matters only through its size in bytes. The target size is worked out first, and the copy runs
 * only if that size differs from the input's. Rows can be produced in separate bands, since each
 * is computed from its own index alone.
 */
#include "rk-render/texture_shrink.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace rk::render {

std::pair<std::uint32_t, std::uint32_t> shrunk_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_side) {
  // Returning early for a max_side of 0 also keeps the clamp below from getting a lower bound
  // above its upper one.
  if ((width <= max_side && height <= max_side) || max_side == 0) return {width, height};
  const double f = double(max_side) / double(std::max(width, height));
  const auto side = [&](std::uint32_t s) {
    return std::clamp<std::uint32_t>(std::uint32_t(double(s) * f), 1, max_side);
  };
  return {side(width), side(height)};
}

void shrink_rows(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                 std::uint32_t shrunk_width, std::uint32_t shrunk_height, std::uint32_t first_row,
                 std::uint32_t rows, std::uint32_t bytes_per_pixel, std::uint8_t* out) {
  // Byte offsets are the same for each row, so they are computed once: 10 columns to 4 at 8 bytes
  // gives 0, 16, 40, 56.
  std::vector<std::uint64_t> source_columns(shrunk_width);
  for (std::uint32_t x = 0; x < shrunk_width; ++x) {
    source_columns[x] = std::uint64_t(x) * width / shrunk_width * bytes_per_pixel;
  }
  const std::uint64_t source_row = std::uint64_t(width) * bytes_per_pixel;
  for (std::uint32_t y = first_row; y < first_row + rows; ++y) {
    // The 64-bit product cannot overflow; with 100 rows shrunk to 81, y = 80 reads row 98.
    const std::uint8_t* row = pixels.data() + std::uint64_t(y) * height / shrunk_height * source_row;
    for (std::uint32_t x = 0; x < shrunk_width; ++x, out += bytes_per_pixel) {
      std::memcpy(out, row + source_columns[x], bytes_per_pixel);
    }
  }
}

ShrunkPixels shrink_to_texture_limit(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t max_side,
                                     std::uint32_t bytes_per_pixel) {
  ShrunkPixels result;
  result.pixels = pixels;
  std::tie(result.width, result.height) = shrunk_size(width, height, max_side);
  if (result.width == width && result.height == height) return result;
  result.storage.resize(std::size_t(std::uint64_t(result.width) * result.height * bytes_per_pixel));
  shrink_rows(pixels, width, height, result.width, result.height, 0, result.height,
              bytes_per_pixel, result.storage.data());
  // The span points into the vector's heap block, which a move carries along.
  result.pixels = result.storage;
  return result;
}

}  // namespace rk::render
