#pragma once
// The byte vector that holds decoded pixels. Its allocator hands out zero-filled memory: large
// buffers come straight from the system as huge-page blocks (already zero, and a fraction of the
// page faults), small ones from the ordinary heap, cleared. Elements are not value-initialised
// one by one, so `PixelBuffer buffer(n)` costs no second pass over the memory. Note that growing
// a buffer within capacity it already used keeps the old bytes; decoders size a buffer once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "rk-platform/page_memory.h"

namespace rk::decode {

template <typename T>
struct PixelAllocator {
  using value_type = T;

  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= platform::kPageBlockMinBytes) {
      if (void* block = platform::allocate_page_block(bytes)) return static_cast<T*>(block);
      throw std::bad_alloc();
    }
    void* p = ::operator new(bytes);
    std::memset(p, 0, bytes);
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= platform::kPageBlockMinBytes) {
      platform::free_page_block(p, bytes);
    } else {
      ::operator delete(p);
    }
  }

  // Default construction leaves the (already zero) memory as it is.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const PixelAllocator<U>&) const {
    return true;
  }
};

using PixelBuffer = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// What a buffer of `bytes` pixel bytes costs the process once filled: a large one takes whole
// huge pages (a 735 x 735 frame of 2.2 MB holds 4 MiB), a small one its bytes.
inline std::size_t pixel_buffer_footprint(std::size_t bytes) {
  return bytes >= platform::kPageBlockMinBytes ? platform::page_block_footprint(bytes) : bytes;
}

}  // namespace rk::decode
