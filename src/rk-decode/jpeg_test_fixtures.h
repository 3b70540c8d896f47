#pragma once
// Test-only: JPEG files that declare more than they hold, made from a real encode (libjpeg-turbo
// through rk-decode's encoder): the frame header's size rewritten, the entropy-coded data cut
// short.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rk-decode/jpeg_encoder.h"

namespace rk::decode::testing {

// The JPEG with its first frame header (baseline, extended or progressive) declaring another
// size; the scan data stays as it was.
inline std::vector<std::uint8_t> declaring(std::vector<std::uint8_t> jpeg, std::uint16_t width,
                                           std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] < 0xC0 || jpeg[i + 1] > 0xC2) continue;
    jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8), jpeg[i + 6] = height & 0xFF;
    jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8), jpeg[i + 8] = width & 0xFF;
    break;
  }
  return jpeg;
}

// The JPEG ended `kept` bytes into the entropy-coded data of its first scan.
inline std::vector<std::uint8_t> cut_into_first_scan(std::vector<std::uint8_t> jpeg,
                                                     std::size_t kept) {
  for (std::size_t i = 2; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xDA) continue;
    const std::size_t header = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    jpeg.resize(std::min(jpeg.size(), i + 2 + header + kept));
    break;
  }
  return jpeg;
}

// A 16 x 16 baseline encode declaring width x height, its scan data ended after 8 bytes: a few
// hundred bytes, which the JPEG library would decode to the declared size, filling in what is
// missing.
inline std::vector<std::uint8_t> cut_short_jpeg_declaring(std::uint16_t width,
                                                          std::uint16_t height) {
  std::vector<std::uint8_t> rgba(16 * 16 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
  return cut_into_first_scan(declaring(encode_jpeg(rgba, 16, 16, 90).value(), width, height), 8);
}

}  // namespace rk::decode::testing
