/*
 * Builds canonical Huffman tables and finds the codes too long for the quick lookup. build counts
 * the lengths, derives the first code and first symbol slot of each length, and fills both the
 * sorted symbol list and the quick table. The decode templates index the quick table, and decode
 * falls back to scan when the entry there is 0.
 */
#include "arcflux/huffman_table.h"

namespace arcflux {

std::expected<HuffmanTable, DecompressError> HuffmanTable::build(
    std::span<const std::uint8_t> lengths) {
  HuffmanTable table;
  for (std::uint8_t length : lengths) {
    if (length > kMaxLength) return std::unexpected(DecompressError::InvalidHuffmanTree);
    if (length == 0) continue;
    ++table.counts_[length];
    if (length > table.max_len_) table.max_len_ = length;
  }
  if (table.max_len_ == 0) return table;

  // Kraft sum in units of 2^-15: an over-full code has no prefix-free assignment.
  std::uint32_t kraft = 0;
  for (unsigned length = 1; length <= kMaxLength; ++length)
    kraft += std::uint32_t{table.counts_[length]} << (kMaxLength - length);
  // An incomplete code passes: a single symbol of length 1 sums to 0x4000 of 0x8000. Its
  // unassigned bit patterns fail later, in decode.
  if (kraft > (1u << kMaxLength)) return std::unexpected(DecompressError::InvalidHuffmanTree);

  std::uint16_t placed = 0;
  // Lengths {2, 1, 2} give first codes 0 for length 1 and (0 + 1) * 2 = 2 for length 2, so symbol
  // 1 gets 0, symbol 0 gets 10 and symbol 2 gets 11 in binary.
  for (unsigned length = 1; length <= kMaxLength; ++length) {
    if (length > 1)
      table.first_code_[length] = (table.first_code_[length - 1] + table.counts_[length - 1]) * 2;
    table.offsets_[length] = placed;
    placed = static_cast<std::uint16_t>(placed + table.counts_[length]);
  }

  table.symbols_.assign(placed, 0);
  // The slots advance in a copy because scan still needs the unchanged offsets_. Visiting symbols
  // in ascending order gives the canonical order within a length.
  std::array<std::uint16_t, kMaxLength + 1> next = table.offsets_;
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    unsigned length = lengths[symbol];
    if (length == 0) continue;
    std::uint16_t slot = next[length]++;
    table.symbols_[slot] = static_cast<std::uint16_t>(symbol);
    if (length > kQuickBits) continue;
    std::uint32_t code = table.first_code_[length] + (slot - table.offsets_[length]);
    // A short code owns every 12-bit window that begins with it: code 5 of length 3 fills entries
    // 2560 to 3071.
    std::uint32_t first = code << (kQuickBits - length);
    std::uint32_t last = (code + 1) << (kQuickBits - length);
    if (last > table.quick_.size()) continue;
    // The symbol takes the low 11 bits, so it must be below 2048. The length above it is at least
    // 1, which keeps 0 free to mean that no short code matches.
    auto entry = static_cast<std::uint16_t>(symbol + 2048 * length);
    for (std::uint32_t i = first; i < last; ++i) table.quick_[i] = entry;
  }
  return table;
}

int HuffmanTable::scan(std::uint32_t window, unsigned& length) const {
  for (unsigned len = kQuickBits + 1; len <= max_len_; ++len) {
    std::uint32_t count = counts_[len];
    if (count == 0) continue;
    // The window holds 16 bits with the next one on top, so the shift leaves the first len bits as
    // a candidate code.
    std::uint32_t code = window >> (16 - len);
    std::uint32_t first = first_code_[len];
    if (code >= first && code < first + count) {
      length = len;
      return symbols_[code - first + offsets_[len]];
    }
  }
  return -1;
}

}  // namespace arcflux
