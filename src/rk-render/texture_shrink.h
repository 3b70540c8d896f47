#pragma once
// Shrinking a picture that exceeds the device's texture size limit, by point sampling: a single
// nearest-neighbour pass over the output, used only when the picture is too large; pictures
// within the limit are handed on without a copy.

#include <cstdint>
#include <span>
#include <utility>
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

// The size a picture is shrunk to: itself when neither side exceeds max_side (or max_side is 0);
// else f = max_side / max(width, height) and each side becomes trunc(side x f) within
// [1, max_side].
std::pair<std::uint32_t, std::uint32_t> shrunk_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t max_side);

// Rows [first_row, first_row + rows) of the picture shrunk to shrunk_width x shrunk_height,
// written to `out` back to back: output pixel (x, y) copies input pixel
// (floor(x x width / shrunk_width), floor(y x height / shrunk_height)).
void shrink_rows(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                 std::uint32_t shrunk_width, std::uint32_t shrunk_height, std::uint32_t first_row,
                 std::uint32_t rows, std::uint32_t bytes_per_pixel, std::uint8_t* out);

// Pixels of `bytes_per_pixel` bytes (4 for RGBA8, 8 for RGBA half floats), rows without padding.
// When a side exceeds max_side: f = max_side / max(width, height); each side becomes
// trunc(side x f) within [1, max_side]; output pixel (x, y) copies input pixel
// (floor(x x width / width'), floor(y x height / height')), as shrunk_size and shrink_rows say. The
// caller guarantees that `pixels` holds width x height pixels.
ShrunkPixels shrink_to_texture_limit(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t max_side,
                                     std::uint32_t bytes_per_pixel = 4);

}  // namespace rk::render
