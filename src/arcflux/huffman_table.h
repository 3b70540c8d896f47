#pragma once
// Canonical Huffman tables of both RAR formats: built from code lengths (0..15), decoded with one
// table lookup for short codes and a scan over the code lengths for longer ones.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "arcflux/bit_reader.h"
#include "arcflux/decompress_error.h"

namespace arcflux {

class HuffmanTable {
 public:
  static constexpr unsigned kMaxLength = 15;
  // Codes up to this many bits are found by one lookup.
  static constexpr unsigned kQuickBits = 12;

  // A table for lengths, one per symbol; lengths above 15 or an over-full code give
  // InvalidHuffmanTree. All lengths 0 build an empty table, from which every decode fails.
  static std::expected<HuffmanTable, DecompressError> build(std::span<const std::uint8_t> lengths);

  bool empty() const { return max_len_ == 0; }
  unsigned max_length() const { return max_len_; }

  // The next symbol at the reader (a BitReader or a BitCursor), consuming its code.
  template <class Reader>
  std::expected<unsigned, DecompressError> decode(Reader& reader) const {
    if (max_len_ == 0) return std::unexpected(DecompressError::InvalidHuffmanTree);
    std::uint32_t window = reader.peek_unchecked(16);
    std::uint16_t entry = quick_[window >> (16 - kQuickBits)];
    unsigned length, symbol;
    if (entry != 0) {
      length = entry >> 11;
      symbol = entry & 2047;
    } else {
      int found = scan(window, length);
      if (found < 0) return std::unexpected(DecompressError::InvalidHuffmanTree);
      symbol = static_cast<unsigned>(found);
    }
    if (reader.available() < length) return std::unexpected(DecompressError::UnexpectedEnd);
    reader.consume(length);
    return symbol;
  }

  // Takes the next symbol only when one lookup finds it and it is below limit (a literal, in the
  // LZ loops' runs of literals); otherwise consumes nothing and answers false.
  template <class Reader>
  bool decode_quick_below(Reader& reader, unsigned limit, unsigned& symbol) const {
    std::uint16_t entry = quick_[reader.peek_unchecked(kQuickBits)];
    unsigned length = entry >> 11;
    if (entry == 0 || (entry & 2047u) >= limit || reader.available() < length) return false;
    reader.consume(length);
    symbol = entry & 2047u;
    return true;
  }

 private:
  // Finds a code longer than kQuickBits among the top bits of window.
  int scan(std::uint32_t window, unsigned& length) const;

  std::array<std::uint16_t, 1u << kQuickBits> quick_{};
  std::array<std::uint32_t, kMaxLength + 1> first_code_{};
  std::array<std::uint16_t, kMaxLength + 1> counts_{};
  std::array<std::uint16_t, kMaxLength + 1> offsets_{};
  std::vector<std::uint16_t> symbols_;
  unsigned max_len_ = 0;
};

}  // namespace arcflux
