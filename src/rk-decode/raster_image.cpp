/*
 * Checks a declared image size against the decoding limit and allocates the RGBA8 raster for sizes
 * that pass.
 */
#include "rk-decode/raster_image.h"

#include <fmt/format.h>

namespace rk::decode {

std::optional<DecodeError> refuse_size(std::uint64_t width, std::uint64_t height,
                                       std::uint64_t bytes_per_pixel) {
  // Tested first because size_acceptable also rejects zero sides, which would otherwise be
  // reported as exceeding the limit.
  if (width == 0 || height == 0) return DecodeError::corrupt("zero-size image");
  if (!size_acceptable(width, height, bytes_per_pixel)) {
    return DecodeError::beyond_limits(fmt::format(
        "image of {}x{} pixels exceeds the decoding memory limit of 512 MiB", width, height));
  }
  return std::nullopt;
}

RasterImage make_raster(std::uint32_t width, std::uint32_t height) {
  RasterImage r;
  r.width = width;
  r.height = height;
  r.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  return r;
}

}  // namespace rk::decode
