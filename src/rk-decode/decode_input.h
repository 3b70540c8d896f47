#pragma once
// What every still-image decoder receives. The bytes are borrowed for the duration of one call
// and never copied.
//
// The cancel flag is the caller's word that the result is no longer wanted (the viewer stepped
// away, or is quitting). The caller may set it from any thread at any time; a decoder reads it
// at the points its library offers (between scanlines, rows, strips, tiles, bands, passes) and
// then answers DecodeError::cancelled() at once, with nothing of its work kept and no fallback
// decoder tried.

#include <atomic>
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

// Whether the caller has given up on the result; a null flag never is.
inline bool cancel_requested(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

struct DecodeInput {
  // The complete file content.
  std::span<const std::uint8_t> bytes;
  // When present the result is scaled down to fit inside this box (never enlarged).
  std::optional<ImageSize> max_size;
  // The caller accepts an embedded preview or thumbnail in place of the full image.
  bool allow_preview = false;
  // Borrowed for the call; null for a decode that nothing stops.
  const std::atomic<bool>* cancel = nullptr;
};

}  // namespace rk::decode
