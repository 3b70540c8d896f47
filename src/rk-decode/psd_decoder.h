#pragma once
// Photoshop documents: the merged composite or the embedded thumbnail. Callable from any
// thread.

#include <expected>
#include <string_view>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

std::expected<DecodedImage, DecodeError> decode_psd(const DecodeInput& input);

}  // namespace rk::decode
