#include "rk-decode/orientation.h"

#include <algorithm>
#include <cstring>

#include "rk-decode/exif_parse.h"

namespace rk::decode {

RgbaPixels orient_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                       std::uint32_t height, std::uint32_t orientation) {
  const std::size_t w = width, h = height;
  RgbaPixels out;
  out.pixels.resize(w * h * 4);
  const bool swaps = orientation_swaps_sides(orientation);
  out.width = swaps ? height : width;
  out.height = swaps ? width : height;
  if (orientation < 2 || orientation > 8 || pixels.size() != w * h * 4) {
    std::memcpy(out.pixels.data(), pixels.data(), std::min(pixels.size(), out.pixels.size()));
    return out;
  }
  // Pixels are moved as whole 32-bit units.
  auto src = [&](std::size_t x, std::size_t y) { return pixels.data() + (y * w + x) * 4; };
  std::uint8_t* dst = out.pixels.data();
  const std::size_t ow = out.width, oh = out.height;
  if (!swaps) {
    for (std::size_t y = 0; y < oh; ++y) {
      std::uint8_t* row = dst + y * ow * 4;
      const std::size_t sy = (orientation == 2) ? y : h - 1 - y;
      if (orientation == 4) {
        std::memcpy(row, src(0, sy), w * 4);
      } else {  // 2 and 3 mirror each row
        for (std::size_t x = 0; x < ow; ++x) std::memcpy(row + x * 4, src(w - 1 - x, sy), 4);
      }
    }
    return out;
  }
  // Transposing orientations walk the output in tiles so that both sides stay in cache.
  constexpr std::size_t kTile = 64;
  for (std::size_t ty = 0; ty < oh; ty += kTile) {
    for (std::size_t tx = 0; tx < ow; tx += kTile) {
      const std::size_t ey = std::min(ty + kTile, oh), ex = std::min(tx + kTile, ow);
      for (std::size_t y = ty; y < ey; ++y) {
        std::uint8_t* row = dst + y * ow * 4;
        for (std::size_t x = tx; x < ex; ++x) {
          std::size_t sx = 0, sy = 0;
          switch (orientation) {
            case 5:
              sx = y;
              sy = x;
              break;
            case 6:
              sx = y;
              sy = h - 1 - x;
              break;
            case 7:
              sx = w - 1 - y;
              sy = h - 1 - x;
              break;
            default:
              sx = w - 1 - y;
              sy = x;
              break;  // 8
          }
          std::memcpy(row + x * 4, src(sx, sy), 4);
        }
      }
    }
  }
  return out;
}

std::uint32_t exif_orientation(std::span<const std::uint8_t> file) {
  const auto exif = parse_exif(file);
  return exif ? orientation_field(*exif) : 1;
}

}  // namespace rk::decode
