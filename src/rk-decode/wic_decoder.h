#pragma once
// The system-imaging decoder (libvips on Linux): the registry member for HEIF-family files
// that libheif does not take, and the first fallback after any registry decoder fails.
// Callable from any thread.

#include <expected>
#include <string_view>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

std::expected<DecodedImage, DecodeError> decode_wic(const DecodeInput& input);

}  // namespace rk::decode
