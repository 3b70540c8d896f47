#pragma once
// Internal to rk-decode: the colour a PNG states without a profile. A file with a gAMA or cHRM
// chunk and neither an iCCP nor an sRGB chunk is described by those two, as libpng's users
// describe it; an iCCP or sRGB chunk takes precedence. Pure: callable from any thread.

#include <cstdint>
#include <optional>
#include <span>

#include "rk-decode/colour_transform.h"

namespace rk::decode {

// The chunks before the image data, read with their checksums; a chunk whose checksum or values
// libpng would refuse is passed over, as libpng passes it over (a grey image's cHRM among them).
// None when the file states no such colour.
std::optional<ColourTransform> png_chunk_colour(std::span<const std::uint8_t> file);

}  // namespace rk::decode
