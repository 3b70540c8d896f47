/*
 * Pairs malloc with a free that first clears the block's usable size, using explicit_bzero so the
 * compiler keeps the write.
 */
#include <malloc.h>
#include <string.h>

#include <cstdlib>

#include "zeroing_free.h"

namespace rk::platform {

void* zeroing_alloc(std::size_t size) noexcept { return std::malloc(size); }

void wipe_heap_block(void* block) noexcept {
  if (block) ::explicit_bzero(block, ::malloc_usable_size(block));
}

void zeroing_free(void* block) noexcept {
  wipe_heap_block(block);
  std::free(block);
}

}  // namespace rk::platform
