#pragma once
// The largest single heap block (malloc, new) asked for while a watch is open, on any thread,
// seen through AddressSanitizer's malloc hook: a test tells from it that a decoder refused what a
// file declares before allocating it. Memory mapped straight from the system (the huge-page
// blocks of large pixel buffers) is not seen.
//
//   if (!LargestAllocation::available()) GTEST_SKIP() << "...";
//   LargestAllocation watch;  ...  EXPECT_LT(watch.bytes(), limit);
//
// Without AddressSanitizer nothing is watched. The hook, once installed, stays for the process
// (the sanitizer has no call that removes it) and counts only while a watch is open; one watch
// at a time.

#include <atomic>
#include <cstddef>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// sanitizer/allocator_interface.h, which g++ does not ship.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace rk::testing {

class LargestAllocation {
 public:
  static constexpr bool available() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
  }

  LargestAllocation() {
#if defined(__SANITIZE_ADDRESS__)
    static std::once_flag installed;
    std::call_once(installed,
                   [] { __sanitizer_install_malloc_and_free_hooks(note_allocation, ignore_free); });
#endif
    largest().store(0);
    open().store(true);
  }
  ~LargestAllocation() { open().store(false); }
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  std::size_t bytes() const { return largest().load(); }

 private:
  static std::atomic<std::size_t>& largest() {
    static std::atomic<std::size_t> value{0};
    return value;
  }
  static std::atomic<bool>& open() {
    static std::atomic<bool> value{false};
    return value;
  }
  static void note_allocation(const volatile void*, std::size_t size) {
    if (!open().load(std::memory_order_relaxed)) return;
    std::size_t seen = largest().load(std::memory_order_relaxed);
    while (size > seen && !largest().compare_exchange_weak(seen, size)) {
    }
  }
  static void ignore_free(const volatile void*) {}
};

}  // namespace rk::testing
