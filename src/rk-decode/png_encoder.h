#pragma once
// RGBA8 pixels to a PNG file in memory (libpng), for screenshots. Callable from any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace rk::decode {

// Rows from the top, straight alpha. Errors: "Invalid buffer length: expected {} got {} for {}x{}
// image", "png encode failed: {}".
std::expected<std::vector<std::uint8_t>, std::string> encode_png(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

}  // namespace rk::decode
