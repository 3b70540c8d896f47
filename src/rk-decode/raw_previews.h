#pragma once
// The JPEG renderings a camera embeds in its RAW files, found by one forward scan that walks
// each candidate's markers and skips its entropy-coded data without decoding it. No allocation
// but the list. Pure functions: any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace rk::decode {

// One embedded JPEG: from its FF D8 to just after the D9 of its end marker.
struct PreviewRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t length() const { return end - start; }
};

// Every complete JPEG in the file (those nested inside a found one, such as its EXIF thumbnail,
// are not listed separately), longest first; equal lengths keep file order.
std::vector<PreviewRange> find_embedded_jpegs(std::span<const std::uint8_t> file);

}  // namespace rk::decode
