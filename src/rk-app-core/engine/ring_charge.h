#pragma once
// What a picture costs the prefetch ring: an Original is uploaded with its whole mip chain.

#include <algorithm>
#include <cstdint>

#include "rk-core/fit_mode.h"
#include "rk-decode/decoded_image.h"

namespace rk::app {

// The sum over the levels 0 .. floor(log2(max(width, height))) of
// max(width >> level, 1) x max(height >> level, 1) x bytes_per_pixel; one level for 1 x 1.
constexpr std::uint64_t mip_chain_bytes(std::uint32_t width, std::uint32_t height,
                                        std::uint64_t bytes_per_pixel) {
  std::uint64_t bytes = 0;
  std::uint32_t w = std::max(width, 1u);
  std::uint32_t h = std::max(height, 1u);
  while (true) {
    bytes += std::uint64_t{w} * h * bytes_per_pixel;
    if (w == 1 && h == 1) return bytes;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
}

static_assert(mip_chain_bytes(1, 1, 4) == 4);
static_assert(mip_chain_bytes(8, 2, 4) == (16 + 4 + 2 + 1) * 4);

// The bytes the ring books for the picture in that representation: its pixels, with the mip
// chain for an Original (none for an 8-bit picture converted in the shader, which gets no mips).
inline std::uint64_t ring_charge(const rk::decode::DecodedImage& image, rk::core::FitMode rep) {
  if (rep != rk::core::FitMode::Original) return image.pixels.size();
  if (image.pixel_format == rk::decode::PixelFormat::Rgba8 && image.colour.needs_conversion) {
    return image.pixels.size();
  }
  return mip_chain_bytes(image.width, image.height, image.bytes_per_pixel());
}

}  // namespace rk::app
