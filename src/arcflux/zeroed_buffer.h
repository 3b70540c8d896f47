#pragma once
// A zero-filled byte buffer of fixed size for windows and model arenas. Large buffers come from
// calloc, so pages the decoder never touches cost no memory.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace arcflux {

class ZeroedBuffer {
 public:
  ZeroedBuffer() = default;
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
  ZeroedBuffer(ZeroedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~ZeroedBuffer() { std::free(data_); }

  // A buffer of size zero bytes, or an empty one when the memory cannot be had.
  static ZeroedBuffer allocate(std::size_t size) {
    ZeroedBuffer buffer;
    if (size == 0) return buffer;
    buffer.data_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (buffer.data_) buffer.size_ = size;
    return buffer;
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace arcflux
