#include "rk-decode/svg_decoder.h"

namespace rk::decode {

// The SVG decoder is not built yet: it recognises nothing.
std::expected<DecodedImage, DecodeError> decode_svg(const DecodeInput&) {
  return std::unexpected(DecodeError::unsupported());
}

}  // namespace rk::decode
