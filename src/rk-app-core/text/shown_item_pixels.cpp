/*
 * Decodes an item, converts it to RGBA8 and turns it as viewed; a decode error goes back in place
 * of pixels.
 */
#include "rk-app-core/text/shown_item_pixels.h"

#include "rk-app-core/engine/item_decode.h"

namespace rk::app {

std::expected<Rgba8Buffer, rk::decode::DecodeError> load_shown_pixels(
    const rk::source::ItemSource& source, std::uint64_t item, std::uint8_t rotation,
    const std::atomic<bool>& stop) {
  Rgba8Buffer pixels;
  {
    auto image = load_item_image(source, item, std::nullopt, false, stop);
    if (!image) return std::unexpected(std::move(image.error()));
    pixels.width = image->width;
    pixels.height = image->height;
    pixels.bytes = to_rgba8(*image);
  }
  // Rotations 0 and 4 skip the turn; any other, such as 5, is passed on unreduced.
  if (rotation % 4 == 0) return pixels;
  return rotate_rgba_quarter_turns(pixels.bytes, pixels.width, pixels.height, rotation);
}

}  // namespace rk::app
