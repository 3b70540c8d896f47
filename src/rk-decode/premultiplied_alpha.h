#pragma once
// Internal to rk-decode: multiplying RGBA8 colour by alpha (for filtering) and dividing it out
// again (for libraries that hand out premultiplied pixels), both rounded.

#include <cstddef>
#include <cstdint>
#include <span>

namespace rk::decode {

inline std::uint8_t mul_div255(std::uint32_t c, std::uint32_t a) {
  const std::uint32_t t = c * a + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

inline void premultiply_rgba8(const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; i += 4) {
    const std::uint32_t a = in[i + 3];
    out[i + 0] = mul_div255(in[i + 0], a);
    out[i + 1] = mul_div255(in[i + 1], a);
    out[i + 2] = mul_div255(in[i + 2], a);
    out[i + 3] = static_cast<std::uint8_t>(a);
  }
}

// Fully transparent pixels become transparent black.
inline void unpremultiply_rgba8(std::span<std::uint8_t> px) {
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    const std::uint32_t a = px[i + 3];
    if (a == 255) continue;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t v = a == 0 ? 0 : (px[i + k] * 255 + a / 2) / a;
      px[i + k] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace rk::decode
