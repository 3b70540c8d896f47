#pragma once
// Internal to rk-decode: an uninitialised array of trivial values that starts on a cache line,
// for scratch rows that vector code reads and writes: with rows whose stride is a multiple of
// 32 bytes, no 32-byte load or store ever straddles two cache lines (which costs the processor
// a second access). One object is used by one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace rk::decode {

inline constexpr std::size_t kCacheLine = 64;

// `bytes` rounded up to a whole number of cache lines.
constexpr std::size_t cache_line_stride(std::size_t bytes) {
  return (bytes + kCacheLine - 1) / kCacheLine * kCacheLine;
}

template <typename T>
class AlignedArray {
  static_assert(std::is_trivial_v<T>);

 public:
  AlignedArray() = default;
  explicit AlignedArray(std::size_t count) : data_(allocate(count)), size_(count) {}

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  static T* allocate(std::size_t count) {
    if (count == 0) return nullptr;
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{kCacheLine}));
  }
  struct Free {
    void operator()(T* p) const { ::operator delete(p, std::align_val_t{kCacheLine}); }
  };
  std::unique_ptr<T[], Free> data_;
  std::size_t size_ = 0;
};

}  // namespace rk::decode
