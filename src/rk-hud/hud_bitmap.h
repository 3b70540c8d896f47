#pragma once
// HudBitmap: one CPU-drawn HUD picture, owned by whoever asked for it. RGBA8 sRGB values with
// straight alpha, rows top to bottom of exactly width x 4 bytes; pixel (x, y) starts at byte
// (y x width + x) x 4. A new bitmap is transparent black. The renderer's layer setters borrow
// the pixels (rk::render::HudBitmap{bitmap.pixels, bitmap.width, bitmap.height}).
//
// Colours are packed into 32 bits with red in the lowest byte and alpha in the highest, the
// byte order of a pixel in memory. Where an operation takes an RGB colour it ignores the top byte.

#include <cstdint>
#include <vector>

namespace rk::hud {

struct HudBitmap {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // A transparent width x height picture.
  static HudBitmap transparent(std::uint32_t width, std::uint32_t height);
  bool operator==(const HudBitmap&) const = default;
};

constexpr std::uint32_t pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                  std::uint8_t a = 255) {
  return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
}
constexpr std::uint8_t red_of(std::uint32_t c) { return c & 0xFF; }
constexpr std::uint8_t green_of(std::uint32_t c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t blue_of(std::uint32_t c) { return (c >> 16) & 0xFF; }
constexpr std::uint8_t alpha_of(std::uint32_t c) { return c >> 24; }

// Blends (r, g, b) at alpha a (0..1) over pixel (x, y), straight-alpha source over on the sRGB
// values without linearisation. Pixels outside the bitmap and a at most 0 are skipped.
void blend_pixel(HudBitmap& bitmap, std::int64_t x, std::int64_t y, std::uint32_t rgb, float a);

// A copy whose every alpha byte A becomes round(A x factor), the factor clamped to 0..1; the
// colour bytes stay as drawn. This is how a fading layer is made from its drawn picture.
HudBitmap with_alpha_scaled(const HudBitmap& bitmap, float factor);

}  // namespace rk::hud
