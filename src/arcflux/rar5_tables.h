#pragma once
// The table description that may open a RAR 5 block body: code lengths for the level alphabet,
// then run-length coded lengths of the four tables the LZ decoder uses.

#include <expected>

#include "arcflux/bit_reader.h"
#include "arcflux/decompress_error.h"
#include "arcflux/huffman_table.h"

namespace arcflux {

using Rar5HuffmanTable = HuffmanTable;
using Rar5BitReader = BitReader;

struct Rar5Tables {
  static constexpr unsigned kMainSize = 306;
  static constexpr unsigned kDistanceSize = 64;
  static constexpr unsigned kLowDistanceSize = 16;
  static constexpr unsigned kLengthSize = 44;

  Rar5HuffmanTable main;          // literals, filter, repeat and match symbols
  Rar5HuffmanTable distance;      // distance slots
  Rar5HuffmanTable low_distance;  // the low 4 bits of long distances
  Rar5HuffmanTable length;        // length slots of repeat matches
};

// Reads the table description at the reader's position.
std::expected<Rar5Tables, DecompressError> read_rar5_tables(Rar5BitReader& reader);

// The variable-length number of a filter record: 2 bits k, then k + 1 bytes, little-endian.
std::expected<std::uint32_t, DecompressError> read_rar5_filter_data(Rar5BitReader& reader);

}  // namespace arcflux
