#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

#include "rk-platform/page_memory.h"

namespace rk::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t rounded(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocate_page_block(std::size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  const std::size_t size = rounded(bytes);
  // Over-map by one huge page, then trim both ends so the block starts on a 2 MiB boundary
  // (the kernel backs only aligned ranges with huge pages).
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, size, MADV_HUGEPAGE);  // advice only: ordinary pages serve when it is refused
  return block;
}

void free_page_block(void* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, rounded(bytes));
}

std::size_t page_block_footprint(std::size_t bytes) {
  return bytes > SIZE_MAX - kHugePage ? SIZE_MAX : rounded(bytes);
}

void advise_huge_pages(void* memory, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(memory);
  if (memory == nullptr || bytes < kHugePage || begin > UINTPTR_MAX - bytes) return;
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (begin + bytes) & ~(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void return_freed_memory() { malloc_trim(0); }

}  // namespace rk::platform
