/*
 * Walks a JPEG's marker segments, hopping from one to the next by declared length, to find the
 * frame size or count the scans. The two functions share no state and treat a scan differently:
 * the first gives up there, the second counts it and searches on through its data.
 */
#include "rk-decode/jpeg_dimensions.h"

#include "rk-decode/byte_reader.h"

namespace rk::decode {

std::optional<ImageSize> jpeg_dimensions(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  while (true) {
    while (pos < b.size() && b[pos] != 0xFF) ++pos;
    while (pos < b.size() && b[pos] == 0xFF) ++pos;
    if (pos >= b.size()) return std::nullopt;
    const std::size_t at = pos;  // the marker code
    const std::uint8_t m = b[at];
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
      pos = at + 1;
      continue;
    }
    if (m == 0xDA) return std::nullopt;
    if (at + 2 >= b.size()) return std::nullopt;
    const std::size_t length = read_be16(b, at + 1);
    if (length < 2) return std::nullopt;
    // C4, C8 and CC fall inside this range but are not frame headers, so they are skipped by
    // length.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      // Height occupies at + 4 and at + 5, width at + 6 and at + 7, hence eight bytes from the
      // marker code.
      if (at + 8 > b.size()) return std::nullopt;
      const std::uint32_t height = read_be16(b, at + 4);
      const std::uint32_t width = read_be16(b, at + 6);
      if (width == 0 || height == 0) return std::nullopt;
      return ImageSize{width, height};
    }
    // The length counts its own two bytes but not the marker code: at 3 with length 16 leads to
    // 20.
    pos = at + 1 + length;
  }
}

std::size_t jpeg_scan_count(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return 0;
  std::size_t scans = 0;
  std::size_t pos = 2;
  while (true) {
    while (pos < b.size() && b[pos] != 0xFF) ++pos;
    while (pos < b.size() && b[pos] == 0xFF) ++pos;
    if (pos >= b.size()) return scans;
    const std::size_t at = pos;
    const std::uint8_t m = b[at];
    if (m == 0xD9) return scans;
    if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      pos = at + 1;  // stuffed bytes and restarts inside entropy-coded data
      continue;
    }
    if (at + 2 >= b.size()) return scans;
    const std::size_t length = read_be16(b, at + 1);
    if (length < 2) return scans;
    if (m == 0xDA) ++scans;
    // After a scan header this lands in entropy-coded data, which the FF search above crosses.
    pos = at + 1 + length;
  }
}

}  // namespace rk::decode
