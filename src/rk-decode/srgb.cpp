#include "rk-decode/srgb.h"

#include <array>
#include <cmath>

namespace rk::decode {

float srgb_encode(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

std::uint8_t linear_to_srgb8(float linear) {
  // 16-bit steps of linear light: finer than one sRGB code even at the steep start of the curve.
  static const auto table = [] {
    std::array<std::uint8_t, 65536> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      const float v = srgb_encode(static_cast<float>(i) / 65535.0f);
      t[i] = static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
    }
    return t;
  }();
  if (!(linear > 0.0f)) return 0;  // negative and NaN
  if (linear >= 1.0f) return 255;
  return table[static_cast<std::size_t>(linear * 65535.0f + 0.5f)];
}

}  // namespace rk::decode
