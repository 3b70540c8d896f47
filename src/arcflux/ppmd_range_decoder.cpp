/*
 * Decodes one byte through the model and maps a negative symbol or the flags of model and coder to
 * an error.
 */
#include "arcflux/ppmd_range_decoder.h"

#include "arcflux/ppmd7_decode.h"

namespace arcflux {

std::expected<std::uint8_t, DecompressError> decode_ppm_byte(Ppmd7Model& model,
                                                             PpmRangeDecoder& rc) {
  int symbol = model.decode_symbol(rc);
  // Tested before past_end, so a break outranks missing input.
  if (symbol < 0 || model.broken() || rc.broken()) return std::unexpected(DecompressError::Corrupt);
  if (rc.past_end()) return std::unexpected(DecompressError::UnexpectedEnd);
  return static_cast<std::uint8_t>(symbol);
}

}  // namespace arcflux
