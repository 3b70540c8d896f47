// Fuzz target: OpenEXR files straight to its common-format decoder.
// Control byte as in decode_format.h.

#include "decode_format.h"
#include "rk-decode/common_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::decode;
  return rk::fuzz::fuzz_one_decoder(data, size, [](const DecodeInput& input, int variant) {
    (void)variant;
    return decode_common(input.bytes, ImageFormat::OpenExr, input.max_size);
  });
}
