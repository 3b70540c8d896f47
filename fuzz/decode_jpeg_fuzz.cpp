// Fuzz target: JPEG files straight to the JPEG decoder (strict, then lenient pass, EXIF
// orientation, DCT scaling into the box, ICC profile), then the header readers the viewer asks
// for a JPEG's full size and scan count.
// Control byte as in decode_format.h.

#include "decode_format.h"
#include "rk-decode/jpeg_decoder.h"
#include "rk-decode/jpeg_dimensions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::decode;
  return rk::fuzz::fuzz_one_decoder(data, size, [](const DecodeInput& input, int variant) {
    (void)variant;
    (void)jpeg_dimensions(input.bytes);
    (void)jpeg_scan_count(input.bytes);
    return decode_jpeg(input);
  });
}
