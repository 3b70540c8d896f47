#pragma once
// The decoding state of a RAR 3 member (and, in a solid group, of the members after it): the
// bit reader over the member's packed bytes, the code lengths and tables, the 4 MiB window, the
// repeat distances, the PPMd model and the filters. Rar3Decoder owns one; the LZ loop, the PPM
// loop, the block headers and the filters work on it.
//
// Not thread-safe; owned by one Rar3Decoder.

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <vector>

#include "arcflux/bit_reader.h"
#include "arcflux/decompress_error.h"
#include "arcflux/huffman_table.h"
#include "arcflux/ppmd7_model.h"
#include "arcflux/zeroed_buffer.h"

namespace arcflux {

using Rar3BitReader = BitReader;
using Rar3HuffmanTable = HuffmanTable;

enum class Rar3BlockType : std::uint8_t { Lz, Ppm };
enum class Rar3FilterKind : std::uint8_t { Delta = 0, E8 = 1, E8E9 = 2 };

struct Rar3FilterSlot {
  std::uint32_t last_length = 0;
  Rar3FilterKind kind = Rar3FilterKind::Delta;
};

struct Rar3PendingFilter {
  std::uint64_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t channels = 0;
  Rar3FilterKind kind = Rar3FilterKind::Delta;
};

// How a member's decoding loop ended.
enum class Rar3LoopEnd : std::uint8_t { NewBlock, EndOfMember };

struct Rar3State {
  static constexpr std::uint32_t kWindowSize = 4 * 1024 * 1024;
  static constexpr std::uint32_t kWindowMask = kWindowSize - 1;
  static constexpr std::size_t kLengthsSize = 404;
  static constexpr std::size_t kMaxPendingFilters = 8192;
  static constexpr std::size_t kOutputReserve = 64 * 1024 * 1024;

  // A fresh state, or OutputLimitExceeded when its window cannot be allocated.
  static std::expected<Rar3State, DecompressError> create();

  // Decodes the member whose packed bytes the reader holds into output (read_block_header,
  // the LZ and PPM loops, the member-end checks). solid: the member belongs to a solid group.
  std::expected<void, DecompressError> decode_member(bool solid);

  // Block headers (rar3_block_header.cpp).
  std::expected<void, DecompressError> read_block_header();

  // The two loops; each ends by asking for a new block header, by ending the member, or with
  // an error.
  std::expected<Rar3LoopEnd, DecompressError> lz_loop(bool solid);
  std::expected<Rar3LoopEnd, DecompressError> ppm_loop(bool solid);

  // The end marker of a solid member of known size must not come before all of its bytes.
  std::expected<Rar3LoopEnd, DecompressError> check_member_end(bool solid) const {
    if (solid && expected_size != kUnknownSize && out_len < expected_size)
      return std::unexpected(DecompressError::UnexpectedEnd);
    return Rar3LoopEnd::EndOfMember;
  }

  // Filters (rar3_filters.cpp).
  std::expected<void, DecompressError> add_filter(std::uint8_t first,
                                                  std::span<const std::uint8_t> body);
  std::expected<void, DecompressError> apply_ready_filters();

  // Copies a match through the window into output; a match never passes expected_size.
  std::expected<void, DecompressError> copy_match(std::uint32_t distance, std::uint32_t length);
  std::expected<void, DecompressError> put_literal(std::uint8_t byte) {
    if (out_len == output.size()) {
      if (auto grown = grow_output(1); !grown) return grown;
    }
    output[out_len++] = byte;
    window[window_pos] = byte;
    window_pos = (window_pos + 1) & kWindowMask;
    return {};
  }
  // Makes room for n more output bytes, within expected_size and the unknown-size limit.
  std::expected<void, DecompressError> grow_output(std::uint64_t n);
  // Starts a member's output buffer.
  void start_output();

  Rar3BitReader reader;
  std::array<std::uint8_t, kLengthsSize> stored_lengths{};
  std::optional<Rar3HuffmanTable> main_table, dist_table, low_dist_table, len_table;
  // The member's decoded bytes are output[0, out_len); output.size() is the room made so far.
  std::vector<std::uint8_t> output;
  std::uint64_t out_len = 0;
  ZeroedBuffer window;
  std::vector<Rar3FilterSlot> filter_table;
  std::deque<Rar3PendingFilter> pending_filters;
  std::uint32_t old_dist[4] = {1, 1, 1, 1};
  std::uint32_t window_pos = 0;
  std::uint64_t expected_size = kUnknownSize;
  std::uint64_t unknown_size_limit = 0;
  std::uint64_t last_filter = 0;
  std::optional<Ppmd7Model> ppm;
  std::uint32_t last_dist = 0, last_len = 0;
  std::uint32_t prev_low_dist = 0, low_dist_repeat = 0;
  Rar3BlockType block_type = Rar3BlockType::Lz;
  bool tables_ok = false;
};

// One number of a filter record: a 2-bit tag, then 4, 8 (or 12), 16 or 32 bits.
std::expected<std::uint32_t, DecompressError> read_filter_number(Rar3BitReader& reader);

// The kind of a standard filter program, recognised by its length and CRC-32.
std::optional<Rar3FilterKind> identify_standard_filter(std::span<const std::uint8_t> program);

}  // namespace arcflux
