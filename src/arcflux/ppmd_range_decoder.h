#pragma once
// RAR 3's range decoder for PPM blocks (a carry-less coder with a low bound) and
// decode_ppm_byte, the one call the RAR 3 decoder makes per PPM byte.

#include <cstdint>
#include <expected>
#include <span>

#include "arcflux/decompress_error.h"
#include "arcflux/ppmd7_model.h"

namespace arcflux {

class PpmRangeDecoder {
 public:
  // Starts at byte position pos of input; the caller makes sure 4 bytes are there.
  PpmRangeDecoder(std::span<const std::uint8_t> input, std::size_t pos) : input_(input), pos_(pos) {
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | next_byte();
  }

  std::uint32_t threshold(std::uint32_t total) {
    if (total == 0 || (range_ /= total) == 0) {
      broken_ = true;
      return ~std::uint32_t{0};
    }
    return (code_ - low_) / range_;
  }
  void decode(std::uint32_t start, std::uint32_t size) {
    low_ += start * range_;
    range_ *= size;
    normalize();
  }
  std::uint32_t decode_bit(std::uint32_t p) {
    range_ >>= 14;
    if (range_ == 0) {
      broken_ = true;
      return 1;
    }
    if ((code_ - low_) / range_ < p) {
      range_ *= p;
      normalize();
      return 0;
    }
    low_ += range_ * p;
    range_ *= (1u << 14) - p;
    normalize();
    return 1;
  }

  bool broken() const { return broken_; }
  // The read position; past the input's end when bytes were missing.
  std::size_t position() const { return pos_; }
  bool past_end() const { return pos_ > input_.size(); }

 private:
  static constexpr std::uint32_t kTop = 1u << 24;
  static constexpr std::uint32_t kBottom = 1u << 15;

  std::uint32_t next_byte() {
    std::uint32_t byte = pos_ < input_.size() ? input_[pos_] : 0;
    ++pos_;
    return byte;
  }
  void normalize() {
    for (int shifts = 0;; ++shifts) {
      if ((low_ ^ (low_ + range_)) >= kTop) {
        if (range_ >= kBottom) return;
        range_ = (0 - low_) & (kBottom - 1);
      }
      if (shifts == 64) {
        broken_ = true;
        return;
      }
      code_ = (code_ << 8) | next_byte();
      range_ <<= 8;
      low_ <<= 8;
    }
  }

  std::span<const std::uint8_t> input_;
  std::size_t pos_;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
  std::uint32_t low_ = 0;
  bool broken_ = false;
};

// The next byte of a PPM block: Corrupt when the model or the coder broke (an escape out of the
// root context included), UnexpectedEnd when decoding it read past the end of the input.
std::expected<std::uint8_t, DecompressError> decode_ppm_byte(Ppmd7Model& model,
                                                             PpmRangeDecoder& rc);

}  // namespace arcflux
