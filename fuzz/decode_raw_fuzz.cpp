// Fuzz target: camera RAW files (a TIFF-like container; the largest embedded preview, or the
// developed image) straight to the RAW decoder, as a .dng / .nef / ... name takes them.
// Control byte as in decode_format.h.

#include "decode_format.h"
#include "rk-decode/raw_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::decode;
  return rk::fuzz::fuzz_one_decoder(data, size, [](const DecodeInput& input, int variant) {
    (void)variant;
    return decode_raw(input);
  });
}
