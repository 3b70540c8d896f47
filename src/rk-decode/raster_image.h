#pragma once
// Internal to rk-decode: what the common-format decoders hand to decode_common, which adds the
// orientation, the downscale and the colour description.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "rk-decode/colour_transform.h"
#include "rk-decode/decode_error.h"
#include "rk-decode/decode_input.h"
#include "rk-decode/lanczos_resize.h"
#include "rk-decode/pixel_buffer.h"

namespace rk::decode {

// Decoded image data may not exceed this many bytes (as RGBA8). The fuzz build sets a lower limit,
// so that a small file declaring a large picture ends at once and the fuzzer's time goes to the
// readers instead of filling pixels.
#ifndef RK_DECODE_LIMIT_BYTES
#define RK_DECODE_LIMIT_BYTES 536'870'912
#endif
inline constexpr std::uint64_t kMaxDecodedBytes = RK_DECODE_LIMIT_BYTES;

struct RasterImage {
  PixelBuffer pixels;  // RGBA8, straight alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::vector<std::uint8_t>> icc;
  // A description the format states without a profile (linear QOI).
  std::optional<ColourTransform> colour;
  AlphaHint alpha = AlphaHint::Unknown;
  // Set when the decoder already fitted the pixels into the box it was given: the stored size.
  std::optional<ImageSize> full_size;
};

using RasterResult = std::expected<RasterImage, DecodeError>;

// Whether an image of this size may be decoded: not empty, and its buffer within the limit.
inline bool size_acceptable(std::uint64_t width, std::uint64_t height,
                            std::uint64_t bytes_per_pixel = 4) {
  return width > 0 && height > 0 && width <= kMaxDecodedBytes && height <= kMaxDecodedBytes &&
         width * height * bytes_per_pixel <= kMaxDecodedBytes;
}

// Refuses a declared size whose RGBA8 buffer would exceed the limit (or that is empty), before
// anything is allocated. bytes_per_pixel counts the decoder's own working buffer when it needs
// a larger one than RGBA8.
std::optional<DecodeError> refuse_size(std::uint64_t width, std::uint64_t height,
                                       std::uint64_t bytes_per_pixel = 4);

// An RGBA8 image of the given size, zero-filled; the size must have passed refuse_size.
RasterImage make_raster(std::uint32_t width, std::uint32_t height);

// Our own decoders look at the cancel flag once a row, or, where they walk pixels rather than
// rows, once every this many pixels: well under a millisecond of work between two looks.
inline constexpr std::size_t kPixelsBetweenCancelChecks = std::size_t{1} << 16;
inline bool cancel_due(std::size_t pixel, const std::atomic<bool>* cancel) {
  return pixel % kPixelsBetweenCancelChecks == 0 && cancel_requested(cancel);
}

}  // namespace rk::decode
