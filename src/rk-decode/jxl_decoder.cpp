#include "rk-decode/jxl_decoder.h"

namespace rk::decode {

// The JPEG XL decoder is not built yet: it recognises nothing.
std::expected<DecodedImage, DecodeError> decode_jxl(const DecodeInput&) {
  return std::unexpected(DecodeError::unsupported());
}

}  // namespace rk::decode
