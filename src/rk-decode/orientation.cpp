#include "rk-decode/orientation.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "rk-decode/bigtiff_directories.h"
#include "rk-decode/byte_reader.h"
#include "rk-decode/exif_parse.h"

namespace rk::decode {

namespace {

// IFD 0's Orientation read straight from an EXIF block (a TIFF structure), as orientation_field
// reads it from the EXIF library's fields: the first entry of tag 274 holding a BYTE, SHORT or
// LONG, its first value. A decode needs nothing else of the EXIF block, and the library costs
// a launch tens of milliseconds to open. None when there is no such entry or the block is cut.
std::optional<std::uint32_t> ifd0_orientation(std::span<const std::uint8_t> block) {
  if (block.size() < 8) return std::nullopt;
  const bool little = block[0] == 'I' && block[1] == 'I';
  if (!little && !(block[0] == 'M' && block[1] == 'M')) return std::nullopt;
  const auto u16 = [&](std::uint64_t at) {
    return little ? read_le16(block, at) : read_be16(block, at);
  };
  const auto u32 = [&](std::uint64_t at) {
    return little ? read_le32(block, at) : read_be32(block, at);
  };
  if (u16(2) != 42) return std::nullopt;
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > block.size()) return std::nullopt;
  const std::uint32_t entries = u16(ifd);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = ifd + 2 + std::uint64_t{12} * i;
    if (entry + 12 > block.size()) return std::nullopt;
    if (u16(entry) != 0x0112) continue;
    const std::uint16_t type = u16(entry + 2);
    const std::uint32_t count = u32(entry + 4);
    const std::uint64_t width = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 0;
    if (width == 0 || count == 0) continue;
    // Values of up to four bytes stand in the entry; longer ones at the offset it gives.
    const std::uint64_t at = width * count <= 4 ? entry + 8 : u32(entry + 8);
    if (at + width > block.size()) return std::nullopt;
    return width == 1 ? block[at] : width == 2 ? u16(at) : u32(at);
  }
  return std::nullopt;
}

}  // namespace

RgbaPixels orient_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                       std::uint32_t height, std::uint32_t orientation,
                       const std::atomic<bool>* cancel) {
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
  // Output rows turned between two looks at the cancel flag.
  constexpr std::size_t kTurnedRowsPerCancelCheck = 256;
  if (!swaps) {
    for (std::size_t y = 0; y < oh; ++y) {
      if (y % kTurnedRowsPerCancelCheck == 0 && cancel_requested(cancel)) return {};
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
  static_assert(kTurnedRowsPerCancelCheck % kTile == 0);
  for (std::size_t ty = 0; ty < oh; ty += kTile) {
    if (ty % kTurnedRowsPerCancelCheck == 0 && cancel_requested(cancel)) return {};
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
  if (is_bigtiff(file)) {  // its directories in the classic layout the reader above knows
    const auto classic = bigtiff_directories_as_classic(file);
    return classic ? ifd0_orientation(*classic).value_or(1) : 1;
  }
  if (has_located_exif_container(file)) {
    const auto block = find_exif_block(file);
    return block ? ifd0_orientation(block->bytes()).value_or(1) : 1;
  }
  // Other containers: the EXIF library finds the block itself.
  const auto exif = parse_exif(file);
  return exif ? orientation_field(*exif) : 1;
}

}  // namespace rk::decode
