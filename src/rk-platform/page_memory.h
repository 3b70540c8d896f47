#pragma once
// Large zero-filled memory blocks taken straight from the system, backed by huge pages where the
// system offers them, so that touching a 100 MB image for the first time costs a small fraction
// of the page faults. Callable from any thread.

#include <cstddef>

namespace rk::platform {

// Blocks below this size (one huge page) are better served by the ordinary allocator. A window-
// sized frame (1280 x 800 RGBA, 3.9 MiB) is above it: on a virtual machine, where each small
// page's first touch costs tens of microseconds, its thousand page faults took 35 ms.
inline constexpr std::size_t kPageBlockMinBytes = std::size_t{2} << 20;

// A zero-filled block of at least `bytes` bytes, aligned to 2 MiB; nullptr when the system
// refuses.
void* allocate_page_block(std::size_t bytes);

// Returns a block from allocate_page_block with the same size.
void free_page_block(void* block, std::size_t bytes);

// What a block of `bytes` really takes from the system once it is filled: whole huge pages.
std::size_t page_block_footprint(std::size_t bytes);

// Asks the system to back the whole huge pages inside [memory, memory + bytes) with huge pages
// when they are first touched: for a large buffer from the ordinary allocator (a file read
// whole) that is about to be filled. Advice only; nothing for a range under one huge page.
void advise_huge_pages(void* memory, std::size_t bytes);

// Gives the system back the pages that freed allocations left unused: the ordinary allocator
// keeps them for later requests of the thread that freed them (each decoding thread's share of
// file reads and decoder buffers), which a viewer at rest never makes again soon. Costs a few
// milliseconds; for when a burst of work is over, never inside one.
void return_freed_memory();

}  // namespace rk::platform
