#pragma once
// The sRGB curve, for formats whose samples are linear light and for CPU colour conversion.

#include <cstdint>

namespace rk::decode {

// Linear 0..1 to the sRGB-encoded value 0..1 (the exact curve; the input is not clamped).
float srgb_encode(float linear);

// Linear light clamped to 0..1 and encoded to an sRGB byte (rounded), through a table built
// once per process.
std::uint8_t linear_to_srgb8(float linear);

}  // namespace rk::decode
