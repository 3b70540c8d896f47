#include <malloc.h>

#include "rk-platform/freed_memory.h"

namespace rk::platform {

void keep_freed_memory_for_reuse() {
  // glibc serves blocks above its mmap threshold (at most 32 MiB) with a mapping of their own and
  // unmaps them when freed; with no mappings allowed, the main heap serves them and keeps them.
  // Threads' arenas still map what their heaps cannot hold.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeTopBytes));
}

}  // namespace rk::platform
