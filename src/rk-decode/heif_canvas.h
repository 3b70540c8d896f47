#pragma once
// Internal to rk-decode: the canvas of a HEIF file's derived primary image. A grid or an overlay
// of other images declares its output size in its own item data, and libheif allocates that
// canvas before it decodes a tile; the image size property the handle reports need not match
// it. Pure; any thread.

#include <optional>
#include <span>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

// The output size a grid ("grid") or overlay ("iovl") primary item declares; none for other
// primary items, and when the boxes that lead to it are missing or cut short (libheif then
// reports its own error).
std::optional<ImageSize> heif_derived_canvas(std::span<const std::uint8_t> bytes);

}  // namespace rk::decode
