#pragma once
// The downscale of RGBA8 pixels into a box, used by decoding, thumbnails, animation frames,
// video posters and the images prepared for text recognition and descriptions. Never enlarges;
// a reduction of less than 0.1 % returns the pixels untouched. Callable from any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "rk-decode/decode_input.h"
#include "rk-decode/lanczos_resize.h"
#include "rk-decode/pixel_buffer.h"

namespace rk::decode {

struct RgbaPixels {
  PixelBuffer pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a width x height image takes inside the box: itself when the reduction is below
// 0.1 %, otherwise each side rounded and at least 1.
ImageSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                      std::uint32_t box_height);

// Lanczos3 downscale into the box (alpha multiplied in for filtering). The error is the
// resizer's own text.
std::expected<RgbaPixels, std::string> fit_within(PixelBuffer pixels, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t box_width,
                                                  std::uint32_t box_height,
                                                  AlphaHint alpha = AlphaHint::Unknown);

// The same from borrowed pixels (an animation's canvas): resampled straight from them, or
// copied when no reduction is needed.
std::expected<RgbaPixels, std::string> fit_within_copy(std::span<const std::uint8_t> pixels,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t box_width,
                                                       std::uint32_t box_height,
                                                       AlphaHint alpha = AlphaHint::Unknown);

}  // namespace rk::decode
