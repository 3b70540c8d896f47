#pragma once
// Camera RAW files, recognised by their extension: the largest embedded preview or a
// developed image. Callable from any thread.

#include <expected>
#include <string_view>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

// True for the camera RAW extensions (lower-cased, without the dot).
bool is_raw_extension(std::string_view ext);

std::expected<DecodedImage, DecodeError> decode_raw(const DecodeInput& input);

}  // namespace rk::decode
