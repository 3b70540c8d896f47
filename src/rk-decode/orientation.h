#pragma once
// EXIF orientation: reading the tag and turning stored pixels upright. Pure functions.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "rk-decode/fit_within.h"

namespace rk::decode {

// True for the orientations 5..8, whose upright image swaps width and height.
inline bool orientation_swaps_sides(std::uint32_t orientation) {
  return orientation >= 5 && orientation <= 8;
}

// A new buffer with the EXIF orientation applied (W x H in, H x W out for 5..8). Values other
// than 2..8 return a copy unchanged. A cancel flag raised while the pixels turn, read between bands
// of output rows, answers an empty buffer.
RgbaPixels orient_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                       std::uint32_t height, std::uint32_t orientation,
                       const std::atomic<bool>* cancel = nullptr);

// The EXIF Orientation value (tag 274) of the primary image; 1 when there is none or the EXIF
// block does not parse.
std::uint32_t exif_orientation(std::span<const std::uint8_t> file);

}  // namespace rk::decode
