#pragma once
// SVG and SVGZ documents, recognised by their extension. Callable from any thread.

#include <expected>
#include <string_view>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

std::expected<DecodedImage, DecodeError> decode_svg(const DecodeInput& input);

}  // namespace rk::decode
