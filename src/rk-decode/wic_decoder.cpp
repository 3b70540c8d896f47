#include "rk-decode/wic_decoder.h"

namespace rk::decode {

// The system-imaging decoder is not built yet: it recognises nothing.
std::expected<DecodedImage, DecodeError> decode_wic(const DecodeInput&) {
  return std::unexpected(DecodeError::unsupported());
}

}  // namespace rk::decode
