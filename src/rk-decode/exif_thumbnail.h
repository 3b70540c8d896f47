#pragma once
// The small JPEG a camera stores in the EXIF block, decoded as a preview: the viewer's fastest
// way to show a camera JPEG. Callable from any thread.

#include <cstdint>
#include <optional>
#include <span>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

// Thumbnails narrower or lower than this are not worth showing.
inline constexpr std::uint32_t kMinExifThumbnailSide = 16;
// A thumbnail declaring a side beyond this is no preview but a damaged stream: a few hundred
// bytes can declare a hundred megapixels, which the lenient decode would fill with grey.
inline constexpr std::uint32_t kMaxExifThumbnailSide = 4096;

// The EXIF thumbnail upright (the main image's orientation applied), is_preview set; its full
// size is the thumbnail's own (the viewer replaces it with jpeg_dimensions). Every failure is
// silent: none.
std::optional<DecodedImage> decode_exif_thumbnail(std::span<const std::uint8_t> file);

}  // namespace rk::decode
