#pragma once
// A zero-filled byte buffer of fixed size for windows and model arenas. Buffers come from calloc,
// so pages the decoder never touches cost no memory, or from a block source the caller names
// (the archive readers give a PPMd model huge-page blocks: the model's random walks over its
// arena miss the TLB far less).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace arcflux {

// Where a buffer's memory comes from instead of calloc: allocate gives a zero-filled block of at
// least the bytes asked, or nullptr when refused; release takes it back with the same size.
struct BlockSource {
  void* (*allocate)(std::size_t bytes) = nullptr;
  void (*release)(void* block, std::size_t bytes) = nullptr;
};

class ZeroedBuffer {
 public:
  ZeroedBuffer() = default;
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
  ZeroedBuffer(ZeroedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        release_(std::exchange(other.release_, nullptr)) {}
  ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(release_, other.release_);
    return *this;
  }
  ~ZeroedBuffer() {
    if (release_ != nullptr) {
      release_(data_, size_);
    } else {
      std::free(data_);
    }
  }

  // A buffer of size zero bytes, or an empty one when the memory cannot be had. A source that
  // refuses leaves the buffer to calloc.
  static ZeroedBuffer allocate(std::size_t size, BlockSource source = {}) {
    ZeroedBuffer buffer;
    if (size == 0) return buffer;
    if (source.allocate != nullptr && source.release != nullptr) {
      buffer.data_ = static_cast<std::uint8_t*>(source.allocate(size));
      if (buffer.data_) {
        buffer.size_ = size;
        buffer.release_ = source.release;
        return buffer;
      }
    }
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
  void (*release_)(void*, std::size_t) = nullptr;  // nullptr: the block is calloc's
};

}  // namespace arcflux
