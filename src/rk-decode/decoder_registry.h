#pragma once
// The ordered decoder registry: the first member whose sniff answers true decodes. Members
// carry no data, so the one table serves any number of threads.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "rk-decode/decoded_image.h"

namespace rk::decode {

struct ImageDecoder {
  // A short identifier for diagnostics; the registry itself never reads it.
  std::string_view name;
  // A cheap test of the leading bytes; never fails.
  bool (*sniff)(std::span<const std::uint8_t> bytes);
  std::expected<DecodedImage, DecodeError> (*decode)(const DecodeInput& input);
};

// JPEG, JPEG XL, PSD, system imaging (HEIF family), common raster formats, in that order.
std::span<const ImageDecoder> decoder_registry();

}  // namespace rk::decode
