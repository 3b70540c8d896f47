#pragma once
// What every still-image decoder receives. The bytes are borrowed for the duration of one call
// and never copied.

#include <cstdint>
#include <optional>
#include <span>

namespace rk::decode {

// A box in pixels: the size to fit into, or an image's size.
struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

struct DecodeInput {
  // The complete file content.
  std::span<const std::uint8_t> bytes;
  // When present the result is scaled down to fit inside this box (never enlarged).
  std::optional<ImageSize> max_size;
  // The caller accepts an embedded preview or thumbnail in place of the full image.
  bool allow_preview = false;
};

}  // namespace rk::decode
