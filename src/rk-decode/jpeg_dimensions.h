#pragma once
// A JPEG's frame size read from its frame header by a marker walk: no decoding, no allocation.

#include <optional>
#include <span>

#include "rk-decode/decode_input.h"

namespace rk::decode {

// (width, height) of the first frame header; none when the bytes are not a JPEG, a scan comes
// before any frame header, or the header is damaged.
std::optional<ImageSize> jpeg_dimensions(std::span<const std::uint8_t> bytes);

// The number of scans (start-of-scan segments) up to the end-of-image marker or the end of the
// data, found by one pass that skips the entropy-coded data; 0 for bytes that are not a JPEG.
std::size_t jpeg_scan_count(std::span<const std::uint8_t> bytes);

}  // namespace rk::decode
