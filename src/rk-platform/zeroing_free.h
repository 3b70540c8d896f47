#pragma once
// Heap blocks freed with their bytes zeroed first: for allocators of code that may hold secrets
// in memory it manages itself (the GUI toolkit's text edit copies typed passwords). Any thread.

#include <cstddef>

namespace rk::platform {

// malloc, for blocks that zeroing_free releases.
void* zeroing_alloc(std::size_t size) noexcept;
// Overwrites the whole usable size of a block from zeroing_alloc (or malloc) with zeros.
void wipe_heap_block(void* block) noexcept;
// wipe_heap_block, then free. Null does nothing.
void zeroing_free(void* block) noexcept;

}  // namespace rk::platform
