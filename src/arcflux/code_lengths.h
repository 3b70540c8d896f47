#pragma once
// The code-length descriptions both RAR formats open their tables with: 20 lengths of the level
// alphabet (4 bits each, 15 escaping a run of zeros), then the tables' lengths coded with the
// level alphabet (0..15 a length, 16/17 repeat the previous one, 18/19 runs of zeros).

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "arcflux/bit_reader.h"
#include "arcflux/decompress_error.h"
#include "arcflux/huffman_table.h"

namespace arcflux {

std::expected<std::array<std::uint8_t, 20>, DecompressError> read_level_lengths(BitReader& reader);
std::expected<HuffmanTable, DecompressError> read_level_table(BitReader& reader);

// Fills lengths with the coded lengths. add_to_previous: a symbol 0..15 is added (mod 16) to the
// length already there (RAR 3) instead of replacing it (RAR 5).
std::expected<void, DecompressError> read_coded_lengths(BitReader& reader,
                                                        const HuffmanTable& level,
                                                        std::span<std::uint8_t> lengths,
                                                        bool add_to_previous);

}  // namespace arcflux
