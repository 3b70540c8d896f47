#include "rk-decode/psd_decoder.h"

namespace rk::decode {

// The PSD decoder is not built yet: it recognises nothing.
std::expected<DecodedImage, DecodeError> decode_psd(const DecodeInput&) {
  return std::unexpected(DecodeError::unsupported());
}

}  // namespace rk::decode
