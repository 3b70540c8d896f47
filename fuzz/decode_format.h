#pragma once
// What the per-format decode targets share: each hands its input straight to one decoder, as
// the decode entry would once it has chosen that decoder (no sniffing), under the entry's
// failure guard, and a decoded image then yields its thumbnail.
//
// The control byte is the decode target's, so its seeds serve here too: bit 2, an embedded
// preview is accepted; bit 3, the image is fitted into a 64 x 48 box. Bits 4-5 are left to the
// target (a variant of its format).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "fuzz_input.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/thumbnail.h"

namespace rk::fuzz {

// Runs decode(DecodeInput, variant) over the input after its control byte; the variant is
// bits 4-5 of the control byte.
template <typename Decode>
int fuzz_one_decoder(const std::uint8_t* data, std::size_t size, Decode&& decode) {
  FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  std::optional<rk::decode::ImageSize> box;
  if (control & 8) box = rk::decode::ImageSize{64, 48};
  const rk::decode::DecodeInput input{in.rest(), box, (control & 4) != 0};
  const int variant = (control >> 4) & 3;
  auto image = rk::decode::guard_decode([&] { return decode(input, variant); });
  if (image) (void)rk::decode::derive_thumbnail(std::move(*image), 32);
  return 0;
}

}  // namespace rk::fuzz
