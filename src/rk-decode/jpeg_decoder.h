#pragma once
// JPEG decoding through libjpeg-turbo: a strict pass, then a lenient one that remembers why
// the strict one refused the file. Every call has its own decoder state: callable from any
// number of threads at once. The input bytes are read in place.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

inline constexpr std::uint32_t kJpegMaxSide = 16384;
inline constexpr int kJpegMaxScans = 100;

struct JpegOptions {
  // Refuse what a conforming decoder would: truncated data, damaged entropy-coded data and
  // stray bytes between segments (the lenient pass decodes through them).
  bool strict = true;
  // When set, decode at the smallest DCT scale (n/8) whose result still covers the size the
  // full image takes in this box, so no resampling step ever enlarges. Stored orientation.
  std::optional<ImageSize> fit_box;
  // Read by the library's progress monitor (every row group it decodes, every row of
  // coefficients a progressive file absorbs) and between the bands of the finishing downscale.
  const std::atomic<bool>* cancel = nullptr;
};

struct JpegOutput {
  PixelBuffer pixels;  // RGBA8
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageSize full_size;  // the frame size before any DCT scaling
  std::optional<std::vector<std::uint8_t>> icc;
  std::optional<std::string> note;  // the strict pass's refusal when the lenient one succeeded
};

// One decoding pass. The size it would decode to (the full size, or the DCT-scaled one for a
// box) is refused beyond the decoding limit before the output is allocated: a file cut short is
// decoded to its declared size all the same. The error: "image of {}x{} pixels exceeds the
// decoding memory limit of 512 MiB" with that size; "cancelled" once the cancel flag is up.
std::expected<JpegOutput, DecodeError> decode_jpeg_pass(std::span<const std::uint8_t> bytes,
                                                        const JpegOptions& options);

// Strict pass, then on failure the lenient pass with the cleaned strict error as the note (a
// cancelled strict pass is not followed by the other).
std::expected<JpegOutput, DecodeError> decode_jpeg_rgba(std::span<const std::uint8_t> bytes,
                                                        std::optional<ImageSize> fit_box = {},
                                                        const std::atomic<bool>* cancel = nullptr);

// The registry member's sniff: at least 3 bytes beginning FF D8 FF.
bool sniff_jpeg(std::span<const std::uint8_t> bytes);

// The registry member's decode: the two passes, EXIF orientation, DCT scaling into max_size,
// the ICC profile's colour description and the lenient pass's note.
std::expected<DecodedImage, DecodeError> decode_jpeg(const DecodeInput& input);

}  // namespace rk::decode
