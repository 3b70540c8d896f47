// Fuzz target: TGA, PNM (P1..P7) and farbfeld files, each straight to its own decoder (the three
// have short or no signatures, so one target covers them; the variant picks the decoder). Control
// byte as in decode_format.h; variant (bits 4-5): 0 and 3 TGA, 1 PNM, 2 farbfeld.

#include "decode_format.h"
#include "rk-decode/common_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::decode;
  return rk::fuzz::fuzz_one_decoder(data, size, [](const DecodeInput& input, int variant) {
    constexpr ImageFormat kFormats[] = {ImageFormat::Tga, ImageFormat::Pnm, ImageFormat::Farbfeld,
                                        ImageFormat::Tga};
    return decode_common(input.bytes, kFormats[variant], input.max_size);
  });
}
