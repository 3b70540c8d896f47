// Fuzz target: SVG and SVGZ documents straight to the SVG decoder (librsvg, with the
// document limits of the decoder).
// Control byte as in decode_format.h.

#include "decode_format.h"
#include "rk-decode/svg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::decode;
  return rk::fuzz::fuzz_one_decoder(data, size, [](const DecodeInput& input, int variant) {
    (void)variant;
    return decode_svg(input);
  });
}
