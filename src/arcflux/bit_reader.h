#pragma once
// The bit reader both RAR formats use: bits are taken from each byte most significant bit first.
// It owns its bytes, padded with zeros so that a peek never reads past the allocation; only the
// first `end_bits` bits count as available. Not thread-safe; one reader belongs to one decoder.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "arcflux/decompress_error.h"

namespace arcflux {

class BitReader {
 public:
  static constexpr std::size_t kPadding = 8;

  BitReader() : data_(kPadding, 0) {}
  // Reads all bits of bytes.
  explicit BitReader(std::vector<std::uint8_t> bytes) { reset(std::move(bytes)); }
  // Reads the first end_bits bits of bytes.
  BitReader(std::vector<std::uint8_t> bytes, std::uint64_t end_bits) {
    reset(std::move(bytes), end_bits);
  }

  // Takes bytes as the new data; only the first end_bits bits are available.
  void reset(std::vector<std::uint8_t> bytes, std::uint64_t end_bits) {
    size_ = bytes.size();
    data_ = std::move(bytes);
    data_.resize(size_ + kPadding, 0);
    end_bits_ = end_bits;
    bit_pos_ = 0;
  }
  void reset(std::vector<std::uint8_t> bytes) {
    std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
    reset(std::move(bytes), bits);
  }

  // The bytes being read (without padding).
  std::span<const std::uint8_t> bytes() const { return {data_.data(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  std::uint64_t bit_position() const { return bit_pos_; }
  std::uint64_t available() const { return end_bits_ > bit_pos_ ? end_bits_ - bit_pos_ : 0; }
  bool at_end() const { return bit_pos_ >= end_bits_; }

  // The next n bits (1..32), bits past the data as zeros; consumes nothing and checks nothing.
  std::uint32_t peek_unchecked(unsigned n) const {
    std::uint64_t byte = bit_pos_ >> 3;
    if (byte >= size_) return 0;
    const std::uint8_t* p = data_.data() + byte;
    std::uint64_t word = (std::uint64_t{p[0]} << 56) | (std::uint64_t{p[1]} << 48) |
                         (std::uint64_t{p[2]} << 40) | (std::uint64_t{p[3]} << 32) |
                         (std::uint64_t{p[4]} << 24) | (std::uint64_t{p[5]} << 16) |
                         (std::uint64_t{p[6]} << 8) | std::uint64_t{p[7]};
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
  std::vector<std::uint8_t> data_;
  std::size_t size_ = 0;
  std::uint64_t end_bits_ = 0;
  std::uint64_t bit_pos_ = 0;
};

}  // namespace arcflux
