#pragma once
// Thumbnails for the thumbnail strip: any DecodedImage (SDR or HDR, with or without a colour
// profile) becomes a small sRGB RGBA8 image. Called on the viewer's thumbnail thread; any
// thread may call it.

#include <cstdint>
#include <optional>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

// Fits into an edge x edge square (edge 0 counts as 1), never enlarging. SDR sources are
// downscaled with Lanczos3 and then converted to sRGB when their colour needs it; HDR sources
// are area-averaged from the half floats and tone mapped. Full size, label, preview flag and tag
// are kept. None on a resizer failure, a damaged HDR buffer or an unknown pixel format.
std::optional<DecodedImage> derive_thumbnail(DecodedImage image, std::uint32_t edge);

// Half float (IEEE 754 binary16 bits) to float, exactly.
float half_to_float(std::uint16_t half);

}  // namespace rk::decode
