#pragma once
// Photoshop documents: the merged composite (version 1, Grayscale or RGB, 8 or 16 bits a sample,
// raw or PackBits), or else the JPEG thumbnail among the image resources. Layers are never read.
// Pure functions over the caller's bytes: callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

// Labelled "PSD"; a thumbnail keeps the label and flags of its JPEG decode. allow_preview plays
// no part.
std::expected<DecodedImage, DecodeError> decode_psd(const DecodeInput& input);

// The PackBits rows of a composite (a table of channels x height row byte counts, then the
// rows), each decompressed to exactly row_bytes; none on any fault, and once the cancel flag,
// read before every row, is up.
std::optional<PixelBuffer> unpack_psd_rle(std::span<const std::uint8_t> data,
                                          std::uint32_t channels, std::uint32_t height,
                                          std::size_t row_bytes,
                                          const std::atomic<bool>* cancel = nullptr);

// Channel planes (plane after plane, pixel_count samples each, sample_bytes wide, most
// significant byte first) as RGBA8: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; an empty buffer once
// the cancel flag, read every few thousand pixels, is up.
PixelBuffer psd_planes_to_rgba(std::span<const std::uint8_t> planes, std::size_t pixel_count,
                               std::uint32_t channels, std::uint32_t sample_bytes,
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace rk::decode
