#pragma once
// Test support: a most-significant-bit-first bit writer and canonical Huffman codes, enough to
// hand-craft RAR 3 and RAR 5 packed streams for the decoders' edge cases.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace arcflux::testing {

// n code lengths of one value.
inline std::vector<std::uint8_t> uniform(std::size_t n, std::uint8_t length) {
  return std::vector<std::uint8_t>(n, length);
}

class BitWriter {
 public:
  void put(std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i > 0; --i) {
      if (bit_count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> (i - 1)) & 1)
        bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (bit_count_ % 8));
      ++bit_count_;
    }
  }
  void align() { bit_count_ = (bit_count_ + 7) / 8 * 8; }
  std::size_t bit_count() const { return bit_count_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bit_count_ = 0;
};

// Canonical codes for code lengths, assigned the way the decoders' tables read them.
class CanonicalCode {
 public:
  explicit CanonicalCode(std::span<const std::uint8_t> lengths)
      : lengths_(lengths.begin(), lengths.end()) {
    std::array<std::uint32_t, 17> counts{}, next{};
    for (auto l : lengths_)
      if (l) ++counts[l];
    std::uint32_t code = 0;
    for (unsigned l = 1; l <= 16; ++l) {
      code = (code + counts[l - 1]) << 1;
      if (l == 1) code = 0;
      next[l] = code;
    }
    codes_.resize(lengths_.size());
    for (std::size_t s = 0; s < lengths_.size(); ++s)
      if (lengths_[s]) codes_[s] = next[lengths_[s]]++;
  }
  void put(BitWriter& w, unsigned symbol) const { w.put(codes_[symbol], lengths_[symbol]); }

 private:
  std::vector<std::uint8_t> lengths_;
  std::vector<std::uint32_t> codes_;
};

}  // namespace arcflux::testing
