#pragma once
// Float samples of 0..1 (as TIFF and JPEG XL store them) as bytes.

#include <cstdint>

namespace rk::decode {

// Clamped to 0..1 (NaN counts as 0) and rounded to the nearest byte.
inline std::uint8_t unit_to_byte(double v) {
  if (!(v > 0.0)) return 0;
  return v >= 1.0 ? 255 : static_cast<std::uint8_t>(v * 255.0 + 0.5);
}

}  // namespace rk::decode
