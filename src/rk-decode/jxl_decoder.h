#pragma once
// JPEG XL stills. Callable from any thread.

#include <expected>
#include <string_view>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

std::expected<DecodedImage, DecodeError> decode_jxl(const DecodeInput& input);

}  // namespace rk::decode
