#pragma once
// IEEE 754 binary16 conversion for the half-float pixels of HDR images.

#include <cstdint>
#include <cstring>

namespace rk::decode {

// Rounds to the nearest half float, ties to even. Values beyond the half range become
// infinity; infinities keep their sign; NaN stays NaN (quiet).
inline std::uint16_t float_to_half(float value) {
  std::uint32_t x;
  std::memcpy(&x, &value, 4);
  const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000);
  x &= 0x7FFFFFFF;
  if (x >= 0x7F800000) return sign | (x > 0x7F800000 ? 0x7E00 : 0x7C00);
  // 65520 and above round to infinity.
  if (x >= 0x477FF000) return sign | 0x7C00;
  if (x < 0x38800000) {
    // Below the smallest normal half: adding 0.5 lets the float unit round the subnormal
    // mantissa (ties to even) into the low bits.
    constexpr std::uint32_t kHalfBits = 0x3F000000;  // 0.5f
    float half_magic;
    std::memcpy(&half_magic, &kHalfBits, 4);
    float sum;
    std::memcpy(&sum, &x, 4);
    sum += half_magic;
    std::uint32_t bits;
    std::memcpy(&bits, &sum, 4);
    return sign | static_cast<std::uint16_t>(bits - kHalfBits);
  }
  // Normal: rebias the exponent and round the 13 dropped mantissa bits to nearest even.
  const std::uint32_t odd = (x >> 13) & 1;
  x += 0xC8000FFF + odd;  // (15 - 127) << 23, plus the rounding bias
  return sign | static_cast<std::uint16_t>(x >> 13);
}

}  // namespace rk::decode
