// Fuzz target: Photoshop documents straight to the PSD decoder (the merged composite, else the
// JPEG thumbnail among the image resources).
// Control byte as in decode_format.h.

#include "decode_format.h"
#include "rk-decode/psd_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::decode;
  return rk::fuzz::fuzz_one_decoder(data, size, [](const DecodeInput& input, int variant) {
    (void)variant;
    return decode_psd(input);
  });
}
