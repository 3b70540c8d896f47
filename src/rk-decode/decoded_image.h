#pragma once
// A decoded still: what every decoder hands back, what the viewer keeps, uploads and shows.
// A plain value owned by one thread at a time; it travels between threads by move.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-decode/colour_transform.h"
#include "rk-decode/decode_error.h"
#include "rk-decode/decode_input.h"
#include "rk-decode/pixel_buffer.h"

namespace rk::decode {

enum class PixelFormat : std::uint8_t {
  // 4 bytes a pixel: R, G, B, A; straight alpha; samples encoded as `colour` describes.
  Rgba8 = 0,
  // 8 bytes a pixel: four little-endian IEEE 754 half floats R, G, B, A, linear, 1.0 = SDR white.
  Rgba16F = 1,
};

inline constexpr std::uint8_t kNoTag = 0xFF;

struct DecodedImage {
  // width x height pixels, rows top to bottom without padding, laid out per pixel_format.
  PixelBuffer pixels;
  // Set when a fallback decoder made the image (the first decoder's error text), or when the
  // JPEG decoder's lenient pass succeeded (the strict pass's refusal).
  std::optional<std::string> fallback_note;
  // Short format name shown to the user ("JPEG", "PNG", ...); always a static text.
  std::string_view format_label;
  ColourTransform colour;
  // Size of pixels: after orientation and after the downscale.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Size as displayed at 100 %: after orientation, before any downscale.
  std::uint32_t full_width = 0;
  std::uint32_t full_height = 0;
  // Brightest level relative to SDR white; 1.0 for every SDR image.
  float peak = 1.0f;
  // The pixels are an embedded preview or thumbnail (only when the caller allowed it).
  bool is_preview = false;
  PixelFormat pixel_format = PixelFormat::Rgba8;
  // An item attribute for the viewer engine; decoders always set kNoTag.
  std::uint8_t tag = kNoTag;

  std::size_t bytes_per_pixel() const { return pixel_format == PixelFormat::Rgba16F ? 8 : 4; }
};

// Builds the record from RGBA8 pixels as stored in the file (width x height before orientation):
// applies the EXIF orientation (2..8; other values leave the pixels as stored), records the full
// size, then scales down into max_size when given. Colour is the identity; decoders that know a
// profile replace it afterwards. Refuses an empty image ("zero-size image") and a buffer of the
// wrong length ("pixel buffer {} != {}x{}x4"). A raised cancel flag stops the downscale or the
// orientation between their bands: "cancelled".
std::expected<DecodedImage, DecodeError> new_decoded_image(
    PixelBuffer pixels, std::uint32_t width, std::uint32_t height, std::uint32_t orientation,
    std::string_view format_label, std::optional<ImageSize> max_size, bool is_preview,
    const std::atomic<bool>* cancel = nullptr);

}  // namespace rk::decode
