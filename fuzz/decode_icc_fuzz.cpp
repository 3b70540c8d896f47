// Fuzz target: the colour profile readers of decoded images. Variant 0: the bytes are an
// embedded ICC profile (as JPEG, PNG, WebP, TIFF and HEIF files carry one), checked against the
// parser limits and reduced by Little CMS to the image's colour description; variant 1: the bytes
// are an ISO-BMFF file whose first "colr" box (nclx or ICC) describes the image's colours.
//
// Control byte: bit 4 the variant (the other bits unused, so the decode seeds' bytes serve).

#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "rk-decode/colour_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::decode;
  rk::fuzz::FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  if (control & 16) {
    if (const auto colour = heif_colour_from_boxes(in.rest())) {
      (void)colour_needs_conversion(*colour);
    }
  } else {
    (void)colour_needs_conversion(colour_transform_from_icc(in.rest()));
  }
  return 0;
}
