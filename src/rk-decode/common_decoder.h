#pragma once
// The everyday raster formats (PNG, GIF, WebP, PNM, TIFF, TGA, DDS, BMP, ICO, Radiance HDR,
// OpenEXR, farbfeld, QOI), each decoded by the decoder of exactly the given format. Callable
// from any thread; the bytes are read in place.

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "rk-decode/decoded_image.h"
#include "rk-decode/image_format.h"

namespace rk::decode {

// The label an image of the format carries ("PNG", ..., "EXR", "farbfeld").
std::string_view common_format_label(ImageFormat format);

// Jpeg, Avif and Pcx are refused with "unsupported format" without looking at the bytes.
// Results are never previews. TIFF and WebP take their EXIF orientation. A raised cancel flag
// (decode_input.h) stops the format's decoder and the downscale: "cancelled".
std::expected<DecodedImage, DecodeError> decode_common(std::span<const std::uint8_t> bytes,
                                                       ImageFormat format,
                                                       std::optional<ImageSize> max_size,
                                                       const std::atomic<bool>* cancel = nullptr);

}  // namespace rk::decode
