// Fuzz target: HEIC and AVIF stills: libheif's decoder (the HEIF route of the decode entry),
// or with variant 1 the system-imaging decoder that takes the HEIF family files libheif does
// not (high dynamic range, the embedded thumbnail, the ordinary 8-bit decode).
// Control byte as in decode_format.h; variant (bits 4-5): 1 system imaging, else libheif.

#include "decode_format.h"
#include "rk-decode/heif_decoder.h"
#include "rk-decode/system_imaging_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::decode;
  return rk::fuzz::fuzz_one_decoder(data, size, [](const DecodeInput& input, int variant) {
    return variant == 1 ? decode_system_imaging(input) : decode_heif(input);
  });
}
