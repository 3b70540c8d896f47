// The door picture: the embedded art, decoded and trimmed once.

#include "rk-app-core/engine/door_picture.h"

#include <algorithm>

#include "rk-decode/decode_entry.h"

namespace rk::app {

namespace {

constexpr std::uint8_t kEmbeddedDoor[] = {
#include "door_webp.inc"
};

constexpr std::uint8_t kVisibleAlpha = 4;
constexpr std::uint8_t kSolidAlpha = 200;

// The smallest rectangle (inclusive) holding every pixel whose alpha is at least `min_alpha`.
struct AlphaBox {
  // The default right of -1 lies left of column 0, so a box that no pixel has widened counts as
  // empty.
  std::int64_t left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left; }
};

AlphaBox alpha_box(const rk::decode::DecodedImage& image, std::uint8_t min_alpha) {
  // The box starts inside out, with left and top at the picture's size and right and bottom at -1.
  // The first matching pixel therefore sets all four edges, and with no match the box stays empty.
  AlphaBox box{image.width, image.height, -1, -1};
  for (std::int64_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + y * image.width * 4;
    for (std::int64_t x = 0; x < image.width; ++x) {
      if (row[x * 4 + 3] < min_alpha) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

}  // namespace

std::span<const std::uint8_t> door_webp_bytes() { return kEmbeddedDoor; }

rk::decode::DecodedImage trim_door_picture(rk::decode::DecodedImage image) {
  const std::int64_t w = image.width;
  const std::int64_t h = image.height;
  // The size check keeps every row read and the crop's copy inside the buffer, since both compute
  // offsets from width and height alone.
  if (w == 0 || h == 0 || image.pixel_format != rk::decode::PixelFormat::Rgba8 ||
      image.pixels.size() != static_cast<std::size_t>(w * h * 4)) {
    return image;
  }
  const AlphaBox visible = alpha_box(image, kVisibleAlpha);
  if (visible.empty()) return image;
  AlphaBox solid = alpha_box(image, kSolidAlpha);
  if (solid.empty()) solid = visible;

  // cx and cx2 are the middle column or the middle pair: solid 2..3 gives 2 and 3, solid 2..6
  // gives 4 twice.
  const std::int64_t cx = (solid.left + solid.right) / 2;
  const std::int64_t cx2 = cx + (solid.left + solid.right) % 2;
  const std::int64_t cy = (solid.top + solid.bottom) / 2;
  const std::int64_t cy2 = cy + (solid.top + solid.bottom) % 2;
  // The farther visible edge decides the reach on both sides: with solid 2..3 and visible 2..7 it
  // is max(2 - 2, 7 - 3) = 4. Visible pixels include the solid ones, so it is never negative.
  const std::int64_t half_w = std::max(cx - visible.left, visible.right - cx2);
  const std::int64_t half_h = std::max(cy - visible.top, visible.bottom - cy2);
  // The reach can pass the picture's edge: 2 - 4 = -2 becomes 0, which shortens that side but
  // loses no visible pixel.
  const std::int64_t left = std::max<std::int64_t>(cx - half_w, 0);
  const std::int64_t right = std::min(cx2 + half_w, w - 1);
  const std::int64_t top = std::max<std::int64_t>(cy - half_h, 0);
  const std::int64_t bottom = std::min(cy2 + half_h, h - 1);
  if (left == 0 && top == 0 && right == w - 1 && bottom == h - 1) return image;

  const std::int64_t crop_w = right - left + 1;
  const std::int64_t crop_h = bottom - top + 1;
  rk::decode::PixelBuffer cropped(static_cast<std::size_t>(crop_w * crop_h * 4));
  for (std::int64_t y = 0; y < crop_h; ++y) {
    const std::uint8_t* from = image.pixels.data() + ((top + y) * w + left) * 4;
    std::copy(from, from + crop_w * 4, cropped.data() + y * crop_w * 4);
  }
  // The old pixels may go only now, after the last row was copied from them.
  image.pixels = std::move(cropped);
  image.width = image.full_width = static_cast<std::uint32_t>(crop_w);
  image.height = image.full_height = static_cast<std::uint32_t>(crop_h);
  return image;
}

const std::optional<rk::decode::DecodedImage>& door_picture() {
  // A failed decode is kept as well: later calls return the same empty optional and do not try
  // again.
  static const std::optional<rk::decode::DecodedImage> picture =
      []() -> std::optional<rk::decode::DecodedImage> {
    auto decoded =
        rk::decode::decode_image(kDoorPictureName, door_webp_bytes(), std::nullopt, false);
    if (!decoded) return std::nullopt;
    return trim_door_picture(std::move(*decoded));
  }();
  return picture;
}

}  // namespace rk::app
