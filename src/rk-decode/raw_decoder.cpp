#include "rk-decode/raw_decoder.h"

namespace rk::decode {

// The RAW decoder is not built yet: no extension is routed to it.
bool is_raw_extension(std::string_view) { return false; }

std::expected<DecodedImage, DecodeError> decode_raw(const DecodeInput&) {
  return std::unexpected(DecodeError::unsupported());
}

}  // namespace rk::decode
