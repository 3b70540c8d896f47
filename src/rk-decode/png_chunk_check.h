#pragma once

#include <cstdint>
#include <span>

namespace rk::decode {

// What a damaged PNG's chunks make libpng do before it finds the data missing: libpng allocates
// (and clears) the whole declared length of a chunk before the image data before it reads it,
// so a file of a hundred bytes could ask for a gigabyte. Every reader handing a PNG to libpng
// (the PNG decoder, the system-imaging fallback) fails such a file first with this text.
inline constexpr const char* kPngUnexpectedEnd = "unexpected end of PNG data";

// Whether every chunk before the image data fits in the bytes with its CRC. Image data is read
// piece by piece, and what follows it is never read, so the walk stops at the first IDAT; a cut
// chunk header passes (libpng reports it).
bool png_header_chunks_fit(std::span<const std::uint8_t> bytes);

}  // namespace rk::decode
