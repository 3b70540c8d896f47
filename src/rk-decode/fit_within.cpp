/*
 * Works out the size an image takes inside a box and resamples the pixels only when that size
 * differs from the present one. Both entry points ask fitted_size first and compare its answer
 * with the input size. Owned pixels are then moved through untouched, while borrowed ones are
 * copied. Every real reduction goes through fit_within_copy, which calls the resizer and passes
 * its error text on.
 */
#include "rk-decode/fit_within.h"

#include <algorithm>
#include <cmath>

namespace rk::decode {

ImageSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                      std::uint32_t box_height) {
  // Keeps a zero side out of the divisions below.
  if (width == 0 || height == 0) return {width, height};
  // The tighter side decides and 1.0 forbids enlarging: 4000 x 3000 into 1000 x 1000 gives 0.25,
  // so 1000 x 750.
  const double scale = std::min(
      {static_cast<double>(box_width) / width, static_cast<double>(box_height) / height, 1.0});
  if (scale >= 0.999) return {width, height};
  auto side = [scale](std::uint32_t v) {
    const double r = std::round(v * scale);
    // A thin image keeps one pixel: 10000 x 1 into 100 x 100 has a height of 0.01, which rounds to
    // 0 and is raised to 1.
    return static_cast<std::uint32_t>(std::clamp(r, 1.0, 4294967295.0));
  };
  return {side(width), side(height)};
}

std::expected<RgbaPixels, std::string> fit_within(PixelBuffer pixels, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t box_width,
                                                  std::uint32_t box_height, AlphaHint alpha) {
  const ImageSize target = fitted_size(width, height, box_width, box_height);
  if (target.width == width && target.height == height) {
    return RgbaPixels{std::move(pixels), width, height};
  }
  return fit_within_copy(pixels, width, height, box_width, box_height, alpha);
}

std::expected<RgbaPixels, std::string> fit_within_copy(std::span<const std::uint8_t> pixels,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::uint32_t box_width,
                                                       std::uint32_t box_height, AlphaHint alpha) {
  const ImageSize target = fitted_size(width, height, box_width, box_height);
  if (target.width == width && target.height == height) {
    return RgbaPixels{PixelBuffer(pixels.begin(), pixels.end()), width, height};
  }
  auto resized = resize_rgba8(pixels, width, height, target.width, target.height, alpha);
  if (!resized) return std::unexpected(std::move(resized.error()));
  return RgbaPixels{std::move(*resized), target.width, target.height};
}

}  // namespace rk::decode
