#pragma once
// Internal to rk-decode: one colour channel of a packed pixel given by its bit mask (BMP bit
// fields, DDS pixel formats), scaled to 8 bits with rounding.

#include <bit>
#include <cstdint>

namespace rk::decode {

class MaskChannel {
 public:
  explicit MaskChannel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    const int width = std::countr_one(mask >> shift_);
    max_ = width >= 32 ? 0xFFFFFFFFull : (1ull << width) - 1;
  }

  bool present() const { return mask_ != 0; }

  std::uint8_t get(std::uint32_t pixel) const {
    if (mask_ == 0) return 0;
    const std::uint64_t v = (pixel & mask_) >> shift_;
    return static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
  }

 private:
  std::uint32_t mask_ = 0;
  int shift_ = 0;
  std::uint64_t max_ = 1;
};

}  // namespace rk::decode
