#pragma once
// Shrinking a picture that exceeds the device's texture size limit, by point sampling: a single
// nearest-neighbour pass over the output, used only when the picture is too large; pictures
// within the limit are handed on without a copy.

#include <cstdint>
#include <span>
#include <vector>

namespace rk::render {

struct ShrunkPixels {
  std::span<const std::uint8_t> pixels;  // the input itself, or `storage`
  std::vector<std::uint8_t> storage;     // the shrunk copy; empty when nothing had to shrink
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  ShrunkPixels() = default;
  ShrunkPixels(const ShrunkPixels&) = delete;
  ShrunkPixels& operator=(const ShrunkPixels&) = delete;
  ShrunkPixels(ShrunkPixels&&) noexcept = default;
  ShrunkPixels& operator=(ShrunkPixels&&) noexcept = default;

  bool shrunk() const { return !storage.empty(); }
};

// Pixels of `bytes_per_pixel` bytes (4 for RGBA8, 8 for RGBA half floats), rows without padding.
// When a side exceeds max_side: f = max_side / max(width, height); each side becomes
// trunc(side x f) within [1, max_side]; output pixel (x, y) copies input pixel
// (floor(x x width / width'), floor(y x height / height')). The caller guarantees that `pixels`
// holds width x height pixels.
ShrunkPixels shrink_to_texture_limit(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t max_side,
                                     std::uint32_t bytes_per_pixel = 4);

}  // namespace rk::render
