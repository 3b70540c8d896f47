#pragma once
// Match copying inside a ring window, shared by both LZ decoders.

#include <cstdint>
#include <cstring>

namespace arcflux {

// Copies n bytes that lie distance bytes back from dst, within a ring window of mask + 1 bytes
// (a power of two). Where the match overlaps itself the bytes it writes are read again, so a
// short distance repeats; elsewhere it copies in runs.
inline void window_copy(std::uint8_t* window, std::uint64_t mask, std::uint64_t dst,
                        std::uint64_t distance, std::uint64_t n) {
  const std::uint64_t size = mask + 1;
  std::uint64_t src = (dst - distance) & mask;
  if (src == dst) return;  // a distance of the whole window copies every byte onto itself
  if (src + n <= size && dst + n <= size) {
    if (distance >= n) {
      // A distance within n of the window size reads just ahead of what it writes: the runs
      // may overlap, and a forward copy of them is what memmove does.
      std::memmove(window + dst, window + src, n);
    } else if (distance == 1) {
      std::memset(window + dst, window[src], n);
    } else {
      for (std::uint64_t i = 0; i < n; ++i) window[dst + i] = window[src + i];
    }
    return;
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    window[dst] = window[src];
    dst = (dst + 1) & mask;
    src = (src + 1) & mask;
  }
}

// Copies n bytes of the ring window from position at on into out.
inline void window_read(const std::uint8_t* window, std::uint64_t mask, std::uint64_t at,
                        std::uint64_t n, std::uint8_t* out) {
  if (n == 0) return;
  std::uint64_t first = mask + 1 - at < n ? mask + 1 - at : n;
  std::memcpy(out, window + at, first);
  std::memcpy(out + first, window, n - first);
}

}  // namespace arcflux
