#pragma once
// RGBA8 pixels to a baseline JFIF file in memory (libjpeg-turbo): standard tables scaled by
// quality, no chroma subsampling, no EXIF and no ICC segment. Callable from any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace rk::decode {

// Alpha is dropped (not composited); quality is clamped to 1..100. Errors: "Invalid buffer
// length: expected {} got {} for {}x{} image", "jpeg encode failed: {}".
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    std::uint8_t quality);

}  // namespace rk::decode
