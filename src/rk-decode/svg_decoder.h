#pragma once
// SVG and SVGZ documents, recognised by their extension. Callable from any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

std::expected<DecodedImage, DecodeError> decode_svg(const DecodeInput& input);

// The error of a document the parser refused, in the system's words: "provided data has not an
// UTF-8 encoding", "the maximum number of SVG elements has been reached", or "SVG data parsing
// failed cause {}" with the parser's message.
DecodeError svg_parse_error(std::span<const std::uint8_t> document,
                            std::string_view parser_message);

}  // namespace rk::decode
