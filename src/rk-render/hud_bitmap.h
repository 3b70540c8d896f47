#pragma once
// HudBitmap: a CPU-drawn HUD picture as the layer setters borrow it for the length of the call:
// RGBA8 pixels, sRGB-encoded, straight alpha, rows of width x 4 bytes without padding.

#include <cstdint>
#include <span>

namespace rk::render {

struct HudBitmap {
  std::span<const std::uint8_t> pixels;  // at least width x height x 4 bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace rk::render
