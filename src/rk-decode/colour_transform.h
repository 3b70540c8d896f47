#pragma once
// The colour description of decoded pixels, handed to the renderer, which converts on the GPU.
// A plain value: copy it freely between threads.

#include <array>

namespace rk::decode {

// The sRGB tone curve in the parametric form below.
inline constexpr std::array<float, 7> kSrgbCurve = {
    2.4f, 0.94786733f, 0.052132703f, 0.07739938f, 0.04045f, 0.0f, 0.0f};

struct ColourTransform {
  // Source linear RGB to the linear RGB of the working space (sRGB / BT.709 primaries),
  // row-major.
  std::array<float, 9> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The curve decoding an encoded component X (0..1) to linear light, parameters g a b c d e f:
  // Y = (a*X + b)^g + e when X >= d, otherwise Y = c*X + f. One curve for all three components.
  std::array<float, 7> trc = {1, 1, 0, 0, 0, 0, 0};
  // False when the pixels can be shown as sRGB as they are; the renderer then skips conversion.
  bool needs_conversion = false;

  // Stands for an unknown or sRGB source.
  static ColourTransform identity() { return {}; }

  bool operator==(const ColourTransform&) const = default;
};

}  // namespace rk::decode
