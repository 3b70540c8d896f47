#pragma once
// The test picture the viewer engine shows in place of an image that failed to decode: dark
// grey, four coloured corner squares and a white rectangle in the middle, all opaque.

#include <cstdint>
#include <vector>

namespace rk::render {

// RGBA8 pixels, width x height x 4 bytes (empty when a side is 0).
std::vector<std::uint8_t> placeholder_pattern(std::uint32_t width, std::uint32_t height);

}  // namespace rk::render
