#pragma once
// GUI colours: four bytes (red, green, blue, alpha) with the colour channels premultiplied by
// alpha and every channel in sRGB encoding, the form the GUI renderer draws. A translucent
// colour is made by premultiplying in linear light, so a colour's bytes never exceed what its
// alpha allows once decoded.
//
// Pure functions; the premultiplying table is built once per process on first use and may be
// read from any thread.

#include <array>
#include <cstdint>
#include <span>

namespace rk::ui {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  // An opaque colour from 0xRRGGBB.
  static constexpr Colour hex(std::uint32_t rgb) {
    return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
  }
  static constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
  }
  // The toolkit's packed colour: red in the low byte, alpha in the high one.
  constexpr std::uint32_t packed() const {
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 |
           std::uint32_t(a) << 24;
  }
  static constexpr Colour from_packed(std::uint32_t p) {
    return {std::uint8_t(p), std::uint8_t(p >> 8), std::uint8_t(p >> 16), std::uint8_t(p >> 24)};
  }
  constexpr bool operator==(const Colour&) const = default;
};

inline constexpr Colour kTransparent{};
inline constexpr Colour kWhite = Colour::hex(0xFFFFFF);
inline constexpr Colour kBlack = Colour::hex(0x000000);

// An sRGB byte in linear light (0..1): v / 3294.6 up to 10, else ((v + 14.025) / 269.025)^2.4.
float srgb_byte_to_linear(std::uint8_t v);
// Linear light back to an sRGB byte: 0 at or below 0, 3294.6 x p up to 0.0031308,
// 269.025 x p^(1 / 2.4) - 14.025 up to 1, then 255; rounded to nearest with halves upward.
std::uint8_t linear_to_srgb_byte(float p);

// The premultiplying byte table: entry alpha x 256 + value is the sRGB byte `value` premultiplied
// by `alpha` in linear light.
const std::array<std::uint8_t, 65536>& srgb_premul_lut();

// An unmultiplied sRGB colour premultiplied by its alpha (alpha 0 gives transparent black,
// alpha 255 keeps the channels).
Colour premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// Unmultiplied sRGB RGBA8 pixels premultiplied in place, each as `premultiplied` does it (the
// form a GUI texture's pixels take).
void premultiply_pixels(std::span<std::uint8_t> rgba);

// Each colour channel decoded, multiplied by `factor` and encoded again; alpha x factor rounded.
Colour linear_multiply(Colour c, float factor);

// WCAG 2 relative luminance of the colour channels (alpha is ignored).
double relative_luminance(Colour c);
// WCAG 2 contrast ratio, (lighter + 0.05) / (darker + 0.05): at least 1, at most 21.
double contrast_ratio(Colour a, Colour b);

// The channel-wise mix of a and b at t (halves away from zero), the colour channels then
// premultiplied by the mixed alpha as unmultiplied sRGB values. Used for hover and press shades.
Colour lerp_premultiplied(Colour a, Colour b, float t);

}  // namespace rk::ui
