#pragma once
// 7z's range decoder for PPMd streams (the LZMA-style coder), to drive Ppmd7Model with
// ppmd7_decode.h. A 7z reader starts it over a packed stream and calls decode_symbol until the
// unpacked size is reached.

#include <cstdint>
#include <span>

namespace arcflux {

class Ppmd7zRangeDecoder {
 public:
  explicit Ppmd7zRangeDecoder(std::span<const std::uint8_t> input) : input_(input) {
    // The stream opens with a zero byte, then the first four code bytes.
    if (next_byte() != 0) broken_ = true;
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | next_byte();
    if (code_ == 0xFFFFFFFFu) broken_ = true;
  }

  std::uint32_t threshold(std::uint32_t total) {
    if (total == 0 || (range_ /= total) == 0) {
      broken_ = true;
      return ~std::uint32_t{0};
    }
    return code_ / range_;
  }
  void decode(std::uint32_t start, std::uint32_t size) {
    code_ -= start * range_;
    range_ *= size;
    normalize();
  }
  std::uint32_t decode_bit(std::uint32_t p) {
    std::uint32_t bound = (range_ >> 14) * p;
    std::uint32_t bit;
    if (code_ < bound) {
      range_ = bound;
      bit = 0;
    } else {
      code_ -= bound;
      range_ -= bound;
      bit = 1;
    }
    normalize();
    return bit;
  }

  bool broken() const { return broken_; }
  bool past_end() const { return pos_ > input_.size(); }
  // A stream that ended cleanly leaves the code at zero.
  bool finished_ok() const { return code_ == 0; }

 private:
  std::uint32_t next_byte() {
    std::uint32_t byte = pos_ < input_.size() ? input_[pos_] : 0;
    ++pos_;
    return byte;
  }
  void normalize() {
    if (range_ == 0) {
      broken_ = true;
      range_ = 1u << 24;
      return;
    }
    while (range_ < (1u << 24)) {
      code_ = (code_ << 8) | next_byte();
      range_ <<= 8;
    }
  }

  std::span<const std::uint8_t> input_;
  std::size_t pos_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
  bool broken_ = false;
};

}  // namespace arcflux
