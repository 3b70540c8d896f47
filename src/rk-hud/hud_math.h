#pragma once
// The HUD's rounding: to the nearest integer with halves away from zero; conversions from float
// saturate at the target's range and NaN gives 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace rk::hud {

template <typename Int>
Int saturate_to(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(v);
}

// The HUD computes in 32-bit floats: "0.03 x 50" is 1.5 there (and rounds to 2), where the same
// product in double precision falls just short of it.
inline std::int32_t round_i32(float v) { return saturate_to<std::int32_t>(std::round(v)); }
inline std::uint32_t round_u32(float v) { return saturate_to<std::uint32_t>(std::round(v)); }
inline std::int32_t ceil_i32(float v) { return saturate_to<std::int32_t>(std::ceil(v)); }

// round(v) clamped to 0..255, as every colour and alpha byte is made.
inline std::uint8_t round_byte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(std::round(v));
}

}  // namespace rk::hud
