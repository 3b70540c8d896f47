// The RAR 3 LZ symbol loop: literals, matches with their length and distance coding, repeat
// matches, filter records and the end-of-block and end-of-member markers.
#include <algorithm>
#include <array>

#include "arcflux/expected_try.h"
#include "arcflux/rar3_state.h"

namespace arcflux {
namespace {

// A length or distance is the base of its slot plus the value of that slot's extra bits; lz_loop
// adds the final constant.
struct SlotTables {
  std::array<std::uint32_t, 28> length_base{};
  std::array<std::uint8_t, 28> length_bits{};
  std::array<std::uint32_t, 60> dist_base{};
  std::array<std::uint8_t, 60> dist_bits{};
};

constexpr SlotTables make_slot_tables() {
  SlotTables t{};
  constexpr std::uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
  std::uint32_t base = 0;
  for (unsigned i = 0; i < 28; ++i) {
    t.length_bits[i] = kLengthBits[i];
    t.length_base[i] = base;
    // Each base is the sum of the ranges before it, so the slots join without gaps: slot 8 with
    // one bit stands for 8 and 9, and slot 27 ends at 224 + 31 = 255.
    base += 1u << kLengthBits[i];
  }
  base = 0;
  for (unsigned d = 0; d < 60; ++d) {
    // Slots 4 to 33 gain one bit every second slot, then 14 slots have 16 bits and 12 have 18. The
    // ranges add up to 0x400000, so with the 1 added later the largest distance is exactly
    // kWindowSize.
    unsigned bits = d < 4 ? 0 : d < 34 ? d / 2 - 1 : d < 48 ? 16 : 18;
    t.dist_bits[d] = static_cast<std::uint8_t>(bits);
    t.dist_base[d] = base;
    base += 1u << bits;
  }
  return t;
}

constexpr SlotTables kSlots = make_slot_tables();
constexpr std::uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

template <class Reader>
std::expected<unsigned, DecompressError> decode_with(const std::optional<HuffmanTable>& table,
                                                     Reader& reader) {
  if (!table) return std::unexpected(DecompressError::InvalidHuffmanTree);
  return table->decode(reader);
}

}  // namespace

// Each turn handles one symbol: below 256 a literal, 256 the block end, 257 a filter record, 258
// the last match again, 259 to 262 a recent distance, 263 to 270 a match of length 2, and from 271
// on a match with coded length and distance. Positions and distances live in the state, so a
// following block carries on from them.
std::expected<Rar3LoopEnd, DecompressError> Rar3State::lz_loop(bool solid) {
  // The symbols are read through a local cursor, handed back to the reader on every way out.
  BufferedBitCursor in(reader.cursor());
  struct WriteBack {
    Rar3BitReader& reader;
    BufferedBitCursor& in;
    ~WriteBack() { reader.set_cursor(in.cursor()); }
  } write_back{reader, in};
  auto shift_distances = [&](std::uint32_t distance) {
    old_dist[3] = old_dist[2];
    old_dist[2] = old_dist[1];
    old_dist[1] = old_dist[0];
    old_dist[0] = distance;
  };

  for (;;) {
    if (out_len >= expected_size) {
      if (!solid) return Rar3LoopEnd::EndOfMember;
      // A complete solid member: read the end-of-member marker that follows it.
      auto s = decode_with(main_table, in);
      if (!s) {
        // A solid member that has all its bytes may simply stop: missing input, or a symbol other
        // than 256, ends it without an error.
        if (s.error() == DecompressError::UnexpectedEnd) return Rar3LoopEnd::EndOfMember;
        return std::unexpected(s.error());
      }
      if (*s != 256) return Rar3LoopEnd::EndOfMember;
      auto new_table = in.read(1);
      if (!new_table) return std::unexpected(new_table.error());
      if (*new_table) {
        // read_block_header works on reader, so the local cursor is handed over first and made
        // anew afterwards. Otherwise write_back would set the reader back to before the header on
        // return.
        reader.set_cursor(in.cursor());
        ARCFLUX_TRY(read_block_header());
        in = BufferedBitCursor(reader.cursor());
        if (block_type == Rar3BlockType::Ppm) return std::unexpected(DecompressError::Unsupported);
        return Rar3LoopEnd::EndOfMember;
      }
      auto keep = in.read(1);
      if (!keep) return std::unexpected(keep.error());
      // A set bit clears tables_ok, which makes the next decode_member start with a block header;
      // a zero bit lets it go on with the present tables.
      tables_ok = *keep == 0;
      return Rar3LoopEnd::EndOfMember;
    }

    if (!main_table) return std::unexpected(DecompressError::InvalidHuffmanTree);
    auto symbol = main_table->decode(in);
    if (!symbol) {
      // Input that runs out between symbols ends a non-solid member normally, whatever out_len has
      // reached.
      if (symbol.error() == DecompressError::UnexpectedEnd && !solid)
        return Rar3LoopEnd::EndOfMember;
      return std::unexpected(symbol.error());
    }
    unsigned s = *symbol;
    if (s < 256) {
      // A run of literals, with the output and window positions held in registers.
      std::uint64_t room = std::min<std::uint64_t>(output.size(), expected_size);
      // The run stores its first byte before it tests anything, so there must be room for one byte
      // on entry.
      if (out_len == room) {
        ARCFLUX_TRY(grow_output(1));
        room = std::min<std::uint64_t>(output.size(), expected_size);
      }
      std::uint8_t* const out = output.data();
      std::uint8_t* const win = window.data();
      std::uint64_t len = out_len;
      std::uint32_t wp = window_pos;
      for (;;) {
        auto byte = static_cast<std::uint8_t>(s);
        out[len++] = byte;
        win[wp] = byte;
        wp = (wp + 1) & kWindowMask;
        // Room is tested first, so no symbol is taken that could not be stored. When
        // decode_quick_below refuses, s is dropped and the outer loop decodes again from in, so
        // the refused symbol must still be unread there.
        if (len == room || !main_table->decode_quick_below(in, 256, s)) break;
      }
      out_len = len;
      window_pos = wp;
      continue;
    }
    if (s >= 271) {
      unsigned j = s - 271;
      if (j >= 28) return std::unexpected(DecompressError::Corrupt);
      auto extra = in.read(kSlots.length_bits[j]);
      if (!extra) return std::unexpected(extra.error());
      std::uint32_t length = kSlots.length_base[j] + *extra + 3;
      auto slot = decode_with(dist_table, in);
      if (!slot) return std::unexpected(slot.error());
      unsigned d = *slot;
      if (d >= 60) return std::unexpected(DecompressError::Corrupt);
      std::uint32_t distance = kSlots.dist_base[d] + 1;
      unsigned bits = kSlots.dist_bits[d];
      if (d >= 4 && d < 10) {
        auto direct = in.read(bits);
        if (!direct) return std::unexpected(direct.error());
        distance += *direct;
      } else if (d >= 10) {
        // From slot 10 on the low four bits have a code of their own. Slot 12 has base 64 and 5
        // bits: a high bit of 1 and a low code of 9 give 64 + 1 + 16 + 9 = 90.
        auto high = in.read(bits - 4);
        if (!high) return std::unexpected(high.error());
        distance += *high << 4;
        if (low_dist_repeat > 0) {
          --low_dist_repeat;
          distance += prev_low_dist;
        } else {
          auto low = decode_with(low_dist_table, in);
          if (!low) return std::unexpected(low.error());
          if (*low == 16) {
            // Code 16 reuses the previous low value for this match and for the next 15 of slot 10
            // or above, which then read no low code.
            low_dist_repeat = 15;
            distance += prev_low_dist;
          } else {
            distance += *low;
            prev_low_dist = *low;
          }
        }
      }
      // Far matches are longer than coded: length 5 at distance 0x50000 becomes 7. The repeat
      // symbols below do not stretch their lengths.
      if (distance >= 0x2000) ++length;
      if (distance >= 0x40000) ++length;
      shift_distances(distance);
      last_dist = distance;
      last_len = length;
      ARCFLUX_TRY(copy_match(distance, length));
      continue;
    }
    if (s >= 263) {
      unsigned k = s - 263;
      auto extra = in.read(kShortBits[k]);
      if (!extra) return std::unexpected(extra.error());
      // The short bases and bits cover 0 to 255 without a gap. Symbol 266 with extra value 5 gives
      // 16 + 5 + 1 = 22.
      std::uint32_t distance = kShortBase[k] + *extra + 1;
      shift_distances(distance);
      last_dist = distance;
      last_len = 2;
      ARCFLUX_TRY(copy_match(distance, 2));
      continue;
    }
    if (s >= 259) {
      unsigned i = s - 259;
      std::uint32_t distance = old_dist[i];
      auto slot = decode_with(len_table, in);
      if (!slot) return std::unexpected(slot.error());
      if (*slot >= 28) return std::unexpected(DecompressError::Corrupt);
      auto extra = in.read(kSlots.length_bits[*slot]);
      if (!extra) return std::unexpected(extra.error());
      std::uint32_t length = kSlots.length_base[*slot] + *extra + 2;
      // The chosen distance moves to the front and those before it shift back: 10 20 30 40 with i
      // = 2 becomes 30 10 20 40.
      for (unsigned k = i; k > 0; --k) old_dist[k] = old_dist[k - 1];
      old_dist[0] = distance;
      last_dist = distance;
      last_len = length;
      ARCFLUX_TRY(copy_match(distance, length));
      continue;
    }
    if (s == 258) {
      // A length of 0 means there is no match to repeat yet. The repeat leaves old_dist as it is.
      if (last_len == 0) return std::unexpected(DecompressError::Corrupt);
      ARCFLUX_TRY(copy_match(last_dist, last_len));
      continue;
    }
    if (s == 257) {
      auto first = in.read(8);
      if (!first) return std::unexpected(first.error());
      // Codes 0 to 5 mean 1 to 6 bytes, code 6 adds a byte for 7 to 262, and code 7 takes a 16-bit
      // length.
      std::uint32_t n = (*first & 7) + 1;
      if ((*first & 7) == 6) {
        auto more = in.read(8);
        if (!more) return std::unexpected(more.error());
        n = 7 + *more;
      } else if ((*first & 7) == 7) {
        auto more = in.read(16);
        if (!more) return std::unexpected(more.error());
        if (*more == 0) return std::unexpected(DecompressError::Corrupt);
        n = *more;
      }
      std::vector<std::uint8_t> body(n);
      for (auto& byte : body) {
        auto value = in.read(8);
        if (!value) return std::unexpected(value.error());
        byte = static_cast<std::uint8_t>(*value);
      }
      auto added = add_filter(static_cast<std::uint8_t>(*first), body);
      if (!added) {
        // The record was read in full, so running out inside it means a bad record and must not
        // look like missing input.
        if (added.error() == DecompressError::UnexpectedEnd)
          return std::unexpected(DecompressError::Corrupt);
        return std::unexpected(added.error());
      }
      continue;
    }
    // 256: end of block.
    auto new_table = in.read(1);
    if (!new_table) return std::unexpected(new_table.error());
    if (*new_table) return Rar3LoopEnd::NewBlock;
    if (!solid) return Rar3LoopEnd::EndOfMember;
    auto keep = in.read(1);
    if (!keep) return std::unexpected(keep.error());
    tables_ok = *keep == 0;
    return check_member_end(solid);
  }
}

}  // namespace arcflux
