#pragma once
// The bit reader both RAR formats use: bits are taken from each byte most significant bit first.
// BitReader owns its bytes, padded with zeros so that a peek never reads past the allocation;
// only the first `end_bits` bits count as available. BitCursor is its reading position as a
// plain value, which hot loops keep in a local variable (so that the compiler can hold it in
// registers while bytes are written elsewhere) and hand back when they are done.
// Not thread-safe; one reader belongs to one decoder.

#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <vector>

#include "arcflux/decompress_error.h"

namespace arcflux {

class BitCursor {
 public:
  BitCursor() = default;
  BitCursor(const std::uint8_t* padded, std::size_t size, std::uint64_t end_bits)
      : data_(padded), size_(size), end_bits_(end_bits) {}

  std::uint64_t available() const { return end_bits_ > bit_pos_ ? end_bits_ - bit_pos_ : 0; }
  bool at_end() const { return bit_pos_ >= end_bits_; }

  // The next n bits (1..32), bits past the data as zeros; consumes nothing and checks nothing.
  std::uint32_t peek_unchecked(unsigned n) const {
    std::uint64_t byte = bit_pos_ >> 3;
    if (byte >= size_) return 0;
    std::uint64_t word;
    std::memcpy(&word, data_ + byte, 8);
    if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
    return static_cast<std::uint32_t>((word << (bit_pos_ & 7)) >> (64 - n));
  }
  void consume(unsigned n) { bit_pos_ += n; }

  // The next n bits (0..32) as a number, or UnexpectedEnd when fewer are available.
  std::expected<std::uint32_t, DecompressError> read(unsigned n) {
    if (n == 0) return 0;
    if (available() < n) return std::unexpected(DecompressError::UnexpectedEnd);
    std::uint32_t value = peek_unchecked(n);
    bit_pos_ += n;
    return value;
  }
  std::expected<std::uint32_t, DecompressError> peek(unsigned n) const {
    if (available() < n) return std::unexpected(DecompressError::UnexpectedEnd);
    return n == 0 ? 0 : peek_unchecked(n);
  }

  // Drops the bits up to the next byte boundary.
  void align() { bit_pos_ = (bit_pos_ + 7) & ~std::uint64_t{7}; }
  // After align: the index of the first byte not yet consumed.
  std::uint64_t next_byte_index() const { return bit_pos_ >> 3; }
  // Continues reading at byte index (clamped to the end of the data).
  void seek_byte(std::uint64_t index) {
    bit_pos_ = (index < size_ ? index : size_) * std::uint64_t{8};
  }

 private:
  friend class BufferedBitCursor;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t end_bits_ = 0;
  std::uint64_t bit_pos_ = 0;
};

// A BitCursor that also keeps the next bits in a 64-bit register, so that a peek needs no
// memory access: the symbol loops decode with it and hand the position back at the end.
class BufferedBitCursor {
 public:
  explicit BufferedBitCursor(const BitCursor& cursor) : cursor_(cursor) { refill(); }
  BitCursor cursor() const { return cursor_; }

  std::uint64_t available() const { return cursor_.available(); }
  bool at_end() const { return cursor_.at_end(); }
  std::uint32_t peek_unchecked(unsigned n) const {
    return static_cast<std::uint32_t>(bits_ >> (64 - n));
  }
  void consume(unsigned n) {
    cursor_.bit_pos_ += n;
    bits_ <<= n;
    count_ -= n;
    if (count_ < 32) refill();
  }
  std::expected<std::uint32_t, DecompressError> read(unsigned n) {
    if (n == 0) return 0;
    if (available() < n) return std::unexpected(DecompressError::UnexpectedEnd);
    std::uint32_t value = peek_unchecked(n);
    consume(n);
    return value;
  }

 private:
  void refill() {
    std::uint64_t byte = cursor_.bit_pos_ >> 3;
    unsigned skip = cursor_.bit_pos_ & 7;
    if (byte >= cursor_.size_) {
      bits_ = 0;
    } else {
      std::uint64_t word;
      std::memcpy(&word, cursor_.data_ + byte, 8);
      if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
      bits_ = word << skip;
    }
    count_ = 64 - skip;
  }

  BitCursor cursor_;
  std::uint64_t bits_ = 0;  // the bits from cursor_'s position on, most significant first
  unsigned count_ = 0;      // how many of them came from memory (at least 32 after a refill)
};

class BitReader : public BitCursor {
 public:
  static constexpr std::size_t kPadding = 8;

  BitReader() { reset({}); }
  // Reads all bits of bytes.
  explicit BitReader(std::vector<std::uint8_t> bytes) { reset(std::move(bytes)); }
  // Reads the first end_bits bits of bytes.
  BitReader(std::vector<std::uint8_t> bytes, std::uint64_t end_bits) {
    reset(std::move(bytes), end_bits);
  }
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;
  // The vector's buffer moves with it, so the cursor stays valid; the source reads nothing.
  BitReader(BitReader&& other) noexcept
      : BitCursor(other), data_(std::move(other.data_)), size_(other.size_) {
    other.forget();
  }
  BitReader& operator=(BitReader&& other) noexcept {
    BitCursor::operator=(other);
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.forget();
    return *this;
  }

  // Takes bytes as the new data; only the first end_bits bits are available.
  void reset(std::vector<std::uint8_t> bytes, std::uint64_t end_bits) {
    size_ = bytes.size();
    data_ = std::move(bytes);
    data_.resize(size_ + kPadding, 0);
    BitCursor::operator=(BitCursor(data_.data(), size_, end_bits));
  }
  void reset(std::vector<std::uint8_t> bytes) {
    std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    reset(std::move(bytes), bits);
  }

  // The bytes being read (without padding).
  std::span<const std::uint8_t> bytes() const { return {data_.data(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The reading position as a value, and taking one back (from the same reader).
  BitCursor cursor() const { return *this; }
  void set_cursor(const BitCursor& cursor) { BitCursor::operator=(cursor); }

 private:
  void forget() {
    BitCursor::operator=(BitCursor());
    size_ = 0;
  }

  std::vector<std::uint8_t> data_;
  std::size_t size_ = 0;
};

}  // namespace arcflux
