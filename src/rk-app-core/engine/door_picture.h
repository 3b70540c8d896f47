#pragma once
// The door picture of the open screen: a WebP compiled into the program (art/door.webp, RGBA,
// 1024 x 1024), decoded once on first use, its transparent margin trimmed so that the card can
// centre it, and kept for the rest of the process.
//
//   if (const auto& door = door_picture()) card.set_art(*door);
//
// Any thread may call door_picture; a second first caller waits for the first. The picture is
// shared read-only and never changes.

#include <cstdint>
#include <optional>
#include <span>

#include "rk-decode/decoded_image.h"

namespace rk::app {

inline constexpr const char* kDoorPictureName = "door.webp";

// The embedded file's bytes, as they are.
std::span<const std::uint8_t> door_webp_bytes();

// The trimmed picture; none when the embedded file did not decode.
const std::optional<rk::decode::DecodedImage>& door_picture();

// The trim of an RGBA8 picture: the crop centred on the centre of its solid part (alpha 200 and
// above, or the visible part when nothing is solid) and wide enough on both sides to hold every
// visible pixel (alpha 4 and above). A picture with nothing visible, or a crop that covers it
// all, is kept as it is.
rk::decode::DecodedImage trim_door_picture(rk::decode::DecodedImage image);

}  // namespace rk::app
