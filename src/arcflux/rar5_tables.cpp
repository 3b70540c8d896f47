/*
 * Reads two things from a RAR 5 bit stream: the four Huffman tables and the variable-length
 * numbers of filter records. All code lengths are first decoded into one array through a level
 * table, then cut into slices that each build one table. A read or build error goes straight back
 * to the caller.
 */
#include "arcflux/rar5_tables.h"

#include <array>
#include <span>

#include "arcflux/code_lengths.h"

namespace arcflux {

std::expected<Rar5Tables, DecompressError> read_rar5_tables(Rar5BitReader& reader) {
  constexpr unsigned kTotal = Rar5Tables::kMainSize + Rar5Tables::kDistanceSize +
                              Rar5Tables::kLowDistanceSize + Rar5Tables::kLengthSize;

  auto level = read_level_table(reader);
  if (!level) return std::unexpected(level.error());
  if (level->empty()) return std::unexpected(DecompressError::InvalidHuffmanTree);
  std::array<std::uint8_t, kTotal> lengths{};
  if (auto read = read_coded_lengths(reader, *level, lengths, false); !read)
    return std::unexpected(read.error());

  std::span<const std::uint8_t> all(lengths);
  Rar5Tables tables;
  auto main = HuffmanTable::build(all.subspan(0, Rar5Tables::kMainSize));
  if (!main) return std::unexpected(main.error());
  // The slices lie end to end: 306 + 64 = 370, 370 + 16 = 386 and 386 + 44 = 430 = kTotal, so
  // these offsets must move with the size constants.
  auto distance = HuffmanTable::build(all.subspan(306, Rar5Tables::kDistanceSize));
  if (!distance) return std::unexpected(distance.error());
  auto low_distance = HuffmanTable::build(all.subspan(370, Rar5Tables::kLowDistanceSize));
  if (!low_distance) return std::unexpected(low_distance.error());
  auto length = HuffmanTable::build(all.subspan(386, Rar5Tables::kLengthSize));
  if (!length) return std::unexpected(length.error());
  // Only the main table must have codes; the other three may be empty here.
  if (main->empty()) return std::unexpected(DecompressError::InvalidHuffmanTree);
  tables.main = std::move(*main);
  tables.distance = std::move(*distance);
  tables.low_distance = std::move(*low_distance);
  tables.length = std::move(*length);
  return tables;
}

std::expected<std::uint32_t, DecompressError> read_rar5_filter_data(Rar5BitReader& reader) {
  if (reader.empty()) return std::unexpected(DecompressError::UnexpectedEnd);
  auto count = reader.read(2);
  if (!count) return std::unexpected(count.error());
  std::uint32_t value = 0;
  // count is 0 to 3, so one to four bytes follow and the shift never passes 24. Bytes 0x34 0x12
  // give 0x1234.
  for (unsigned i = 0; i <= *count; ++i) {
    auto byte = reader.read(8);
    if (!byte) return std::unexpected(byte.error());
    value |= *byte << (8 * i);
  }
  return value;
}

}  // namespace arcflux
