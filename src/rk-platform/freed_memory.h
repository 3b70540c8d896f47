#pragma once
// Large heap blocks freed by the process stay in its heap for the next allocation instead of
// going back to the system at once. The GPU driver's textures are heap blocks of up to a few
// hundred megabytes; returned to the system, each new one must be faulted in page by page again,
// which on a software rasteriser costs many times the upload itself (a 24 MP texture: about
// 290 ms fresh against 15 ms in memory freed before, on a virtual machine). Freed memory at the
// top of the heap beyond kKeptFreeTopBytes is still given back.
//
// Call once at start-up, before the threads start. Costs nothing where the allocator is not the
// system's (a sanitizer's, for one).

#include <cstddef>

namespace rk::platform {

inline constexpr std::size_t kKeptFreeTopBytes = std::size_t{512} << 20;

void keep_freed_memory_for_reuse();

}  // namespace rk::platform
