#pragma once
// FitStash: one of the two screen-sized pictures of the displayed item kept aside across a
// resize, so that returning to the size it was made for shows it again with no decode. The
// renderer's stash entry of the same index holds the texture; this record mirrors it, and the
// bytes of both present entries are held outside the prefetch ring's budget.
//
// A plain value inside the application core; main thread only.

#include <array>
#include <cstdint>
#include <optional>

namespace rk::app {

struct FitStash {
  std::uint64_t item = 0;
  std::uint64_t content_gen = 0;
  std::uint32_t width = 0;  // the Fit viewport the picture was made for
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;  // the ring's recorded bytes of that Fit entry
  std::uint32_t toolbar_inset = 0;
  bool odd_rotation = false;  // the item was turned by an odd number of quarter turns
};

using FitStashes = std::array<std::optional<FitStash>, 2>;

// The bytes of the present entries.
inline std::uint64_t stash_bytes(const FitStashes& stashes) {
  std::uint64_t sum = 0;
  for (const auto& entry : stashes) {
    if (entry) sum += entry->bytes;
  }
  return sum;
}

}  // namespace rk::app
