/*
 * Checks the buffer against the image's size, then runs libpng's simplified write call twice over
 * the same png_image, and passes libpng's own message on when a call fails.
 */
#include "rk-decode/png_encoder.h"

#include <fmt/format.h>
#include <png.h>

namespace rk::decode {

std::expected<std::vector<std::uint8_t>, std::string> encode_png(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  // Widened before the product: 65536 x 65536 would come out as 0 in 32 bits.
  const std::uint64_t expected = std::uint64_t{width} * height * 4;
  if (width == 0 || height == 0 || pixels.size() != expected) {
    return std::unexpected(fmt::format("Invalid buffer length: expected {} got {} for {}x{} image",
                                       expected, pixels.size(), width, height));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  // The row stride of 0 means packed rows, which is the layout the length check above demands.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    return std::unexpected(fmt::format("png encode failed: {}", image.message));
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
    return std::unexpected(fmt::format("png encode failed: {}", image.message));
  }
  // The second call sets size to the bytes it wrote.
  out.resize(size);
  return out;
}

}  // namespace rk::decode
