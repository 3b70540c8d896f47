// ICO and CUR: the largest entry (then the deepest), stored as PNG or as a bitmap with its mask.

#include <cstring>

#include "rk-decode/byte_reader.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {

// Walks the directory once to choose an entry, then hands that entry's bytes as they stand to the
// PNG or the DIB decoder. The choice rests on directory fields alone, so a chosen entry that fails
// to decode fails the whole call; no other entry is tried.
RasterResult decode_ico_raster(std::span<const std::uint8_t> b, const std::atomic<bool>* cancel) {
  if (b.size() < 6 || read_le16(b, 0) != 0 || (read_le16(b, 2) != 1 && read_le16(b, 2) != 2)) {
    return std::unexpected(DecodeError::corrupt("ICO: bad header"));
  }
  const std::uint16_t count = read_le16(b, 4);
  if (count == 0 || b.size() < 6 + 16u * count) {
    return std::unexpected(DecodeError::corrupt("ICO: truncated directory"));
  }
  // An index of count is past the last entry, so it marks that nothing is chosen yet.
  std::size_t best = count;
  std::uint64_t best_area = 0;
  std::uint16_t best_bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * i;
    // A side byte of 0 means 256: bytes 0 and 32 give an area of 256 * 32 = 8192.
    const std::uint32_t w = b[e] ? b[e] : 256, h = b[e + 1] ? b[e + 1] : 256;
    const std::uint16_t bits = read_le16(b, e + 6);
    const std::uint32_t size = read_le32(b, e + 8), offset = read_le32(b, e + 12);
    // Subtracting after the offset check avoids the 32-bit wrap that offset + size could suffer.
    if (offset > b.size() || size > b.size() - offset || size == 0) continue;
    const std::uint64_t area = std::uint64_t{w} * h;
    if (best == count || area > best_area || (area == best_area && bits > best_bits)) {
      best = i;
      best_area = area;
      best_bits = bits;
    }
  }
  if (best == count) return std::unexpected(DecodeError::corrupt("ICO: no readable entry"));
  const std::size_t e = 6 + 16 * best;
  const auto data = b.subspan(read_le32(b, e + 12), read_le32(b, e + 8));
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) {
    return decode_png_raster(data, std::nullopt, cancel);
  }
  return decode_dib_raster(data, true, cancel);
}

}  // namespace rk::decode
