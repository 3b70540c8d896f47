/*
 * Reads the two-stage description of a set of Huffman code lengths from a bit stream.
 * read_level_table turns 20 small entries into a level table, and read_coded_lengths then decodes
 * symbols with that table until the caller's span is full. Both take bits from the same reader, so
 * the level description has to be consumed before the coded lengths are read.
 */
#include "arcflux/code_lengths.h"

namespace arcflux {

std::expected<std::array<std::uint8_t, 20>, DecompressError> read_level_lengths(BitReader& reader) {
  std::array<std::uint8_t, 20> lengths{};
  for (unsigned i = 0; i < lengths.size();) {
    auto value = reader.read(4);
    if (!value) return std::unexpected(value.error());
    if (*value != 15) {
      lengths[i++] = static_cast<std::uint8_t>(*value);
      continue;
    }
    auto zeros = reader.read(4);
    if (!zeros) return std::unexpected(zeros.error());
    if (*zeros == 0) {
      lengths[i++] = 15;
    } else {
      // The run is 3 to 17 zeros long; the bound on i drops whatever would pass the 20th entry.
      for (unsigned run = *zeros + 2; run > 0 && i < lengths.size(); --run) lengths[i++] = 0;
    }
  }
  return lengths;
}

std::expected<HuffmanTable, DecompressError> read_level_table(BitReader& reader) {
  auto lengths = read_level_lengths(reader);
  if (!lengths) return std::unexpected(lengths.error());
  return HuffmanTable::build(*lengths);
}

std::expected<void, DecompressError> read_coded_lengths(BitReader& reader,
                                                        const HuffmanTable& level,
                                                        std::span<std::uint8_t> lengths,
                                                        bool add_to_previous) {
  for (std::size_t i = 0; i < lengths.size();) {
    auto symbol = level.decode(reader);
    if (!symbol) return std::unexpected(symbol.error());
    if (*symbol < 16) {
      // When adding, the span's old contents are an input, so the caller must keep the earlier
      // lengths there: 9 and symbol 10 give 19 & 15 = 3.
      lengths[i] =
          static_cast<std::uint8_t>(add_to_previous ? (lengths[i] + *symbol) & 15 : *symbol);
      ++i;
      continue;
    }
    bool repeat_previous = *symbol == 16 || *symbol == 17;
    // The first position has no predecessor, and lengths[i - 1] would index before the span.
    if (repeat_previous && i == 0) return std::unexpected(DecompressError::Corrupt);
    bool long_run = *symbol == 17 || *symbol == 19;
    auto extra = reader.read(long_run ? 7 : 3);
    if (!extra) return std::unexpected(extra.error());
    // Short runs cover 3 to 10 entries, long ones 11 to 138.
    unsigned count = (long_run ? 11 : 3) + *extra;
    std::uint8_t value = repeat_previous ? lengths[i - 1] : 0;
    for (; count > 0 && i < lengths.size(); --count) lengths[i++] = value;
  }
  return {};
}

}  // namespace arcflux
