/*
 * Converts and mixes sRGB bytes by way of linear light. The two byte conversions fill a table over
 * every pair of alpha and value, and translucent colours, whether single, in pixel buffers or
 * mixed for hover shades, take their channels from it, so they agree byte for byte. Luminance and
 * contrast decode in double precision on their own.
 */
#include "colour.h"

#include <algorithm>
#include <cmath>

namespace rk::ui {

float srgb_byte_to_linear(std::uint8_t v) {
  if (v <= 10) return float(v) / 3294.6f;
  return std::pow((float(v) + 14.025f) / 269.025f, 2.4f);
}

std::uint8_t linear_to_srgb_byte(float p) {
  float encoded;
  // The negated comparison also catches NaN, which gives 0 here and never reaches the cast below.
  if (!(p > 0.0f)) return 0;
  if (p <= 0.0031308f) {
    encoded = 3294.6f * p;
  } else if (p <= 1.0f) {
    encoded = 269.025f * std::pow(p, 1.0f / 2.4f) - 14.025f;
  } else {
    return 255;
  }
  return std::uint8_t(std::clamp(std::floor(encoded + 0.5f), 0.0f, 255.0f));
}

const std::array<std::uint8_t, 65536>& srgb_premul_lut() {
  static const std::array<std::uint8_t, 65536> table = [] {
    std::array<std::uint8_t, 65536> t{};
    for (int alpha = 0; alpha < 256; ++alpha) {
      for (int value = 0; value < 256; ++value) {
        // White at alpha 128 is 0.502 in linear light and encodes to 188, where scaling the
        // encoded byte would give 128.
        t[std::size_t(alpha) * 256 + std::size_t(value)] =
            linear_to_srgb_byte(srgb_byte_to_linear(std::uint8_t(value)) * float(alpha) / 255.0f);
      }
    }
    return t;
  }();
  return table;
}

Colour premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  if (a == 0) return kTransparent;
  if (a == 255) return {r, g, b, 255};
  const auto& lut = srgb_premul_lut();
  const std::size_t row = std::size_t(a) * 256;
  return {lut[row + r], lut[row + g], lut[row + b], a};
}

void premultiply_pixels(std::span<std::uint8_t> rgba) {
  // A tail of fewer than four bytes is left untouched. Alpha is not written back because
  // premultiplying keeps it.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const Colour c = premultiplied(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
    rgba[i] = c.r;
    rgba[i + 1] = c.g;
    rgba[i + 2] = c.b;
  }
}

// A factor of 0.6 turns opaque white into channels of 203 with alpha 153; factors above 1 saturate
// at 255.
Colour linear_multiply(Colour c, float factor) {
  const auto scaled = [factor](std::uint8_t v) {
    return linear_to_srgb_byte(srgb_byte_to_linear(v) * factor);
  };
  const float alpha = std::clamp(std::floor(float(c.a) * factor + 0.5f), 0.0f, 255.0f);
  return {scaled(c.r), scaled(c.g), scaled(c.b), std::uint8_t(alpha)};
}

double relative_luminance(Colour c) {
  const auto channel = [](std::uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast_ratio(Colour a, Colour b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  // Ordering by max and min makes the arguments interchangeable; black and white give 1.05 / 0.05
  // = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Colour lerp_premultiplied(Colour a, Colour b, float t) {
  const auto mix = [t](std::uint8_t x, std::uint8_t y) {
    const float v = std::round(float(x) + (float(y) - float(x)) * t);
    // The clamp keeps the cast in range when t lies outside 0 to 1.
    return std::uint8_t(std::clamp(v, 0.0f, 255.0f));
  };
  return premultiplied(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a));
}

}  // namespace rk::ui
