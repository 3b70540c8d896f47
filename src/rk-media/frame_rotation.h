#pragma once
// Quarter turns of packed pixel planes, for the video reader's upright frames. Pure functions.

#include <cstdint>

namespace rk::media {

// Turns a plane of width x height elements of `element_bytes` each (rows packed, no padding)
// clockwise by quarter_turns (0..3) into dst, which holds the same number of bytes; after an
// odd number of turns dst is height elements wide and width tall.
void rotate_plane(const std::uint8_t* src, std::uint32_t width, std::uint32_t height,
                  std::uint32_t element_bytes, int quarter_turns, std::uint8_t* dst);

}  // namespace rk::media
