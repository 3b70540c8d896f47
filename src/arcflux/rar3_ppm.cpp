// The RAR 3 PPM block loop: bytes from the PPMd model, with the escape byte introducing block
// ends, member ends, filter records and matches.
#include "arcflux/expected_try.h"
#include "arcflux/ppmd_range_decoder.h"
#include "arcflux/rar3_state.h"

namespace arcflux {

// Decodes one block through next(), which runs the model over a range decoder with its own
// position. The bit reader stands still meanwhile, so leave() must come before a block header is
// read, here or by decode_member after NewBlock.
std::expected<Rar3LoopEnd, DecompressError> Rar3State::ppm_loop(bool solid) {
  reader.align();
  std::uint64_t start = reader.next_byte_index();
  auto data = reader.bytes();
  // This test must precede the subtraction below, which would wrap for a start past the end.
  if (start > data.size()) return std::unexpected(DecompressError::UnexpectedEnd);
  if (!ppm) return std::unexpected(DecompressError::Corrupt);
  if (data.size() - start < 4) return std::unexpected(DecompressError::UnexpectedEnd);
  PpmRangeDecoder rc(data, static_cast<std::size_t>(start));
  Ppmd7Model& model = *ppm;
  // Leaving the block: the bit reader goes on where the range decoder stands.
  auto leave = [&] { reader.seek_byte(rc.position()); };
  auto next = [&] { return decode_ppm_byte(model, rc); };

  for (;;) {
    if (out_len >= expected_size) {
      if (!solid) {
        leave();
        return Rar3LoopEnd::EndOfMember;
      }
      // A complete solid member must close with the escape byte and code 0 or 2.
      auto c = next();
      if (!c) {
        leave();
        // Unlike in lz_loop, a solid member that has all its bytes but no end marker is refused.
        if (c.error() == DecompressError::UnexpectedEnd)
          return std::unexpected(DecompressError::Unsupported);
        return std::unexpected(c.error());
      }
      if (*c != model.escape_byte) return std::unexpected(DecompressError::Corrupt);
      auto code = next();
      if (!code) return std::unexpected(code.error());
      leave();
      if (*code == 2) return Rar3LoopEnd::EndOfMember;
      if (*code != 0) return std::unexpected(DecompressError::Corrupt);
      // The header belongs to what follows this member and can be read only now that leave() has
      // put the reader on it.
      ARCFLUX_TRY(read_block_header());
      if (block_type == Rar3BlockType::Ppm) return std::unexpected(DecompressError::Unsupported);
      return Rar3LoopEnd::EndOfMember;
    }

    auto c = next();
    // Input that runs out is an error here even in a non-solid member, where lz_loop would end it
    // normally.
    if (!c) return std::unexpected(c.error());
    if (*c != model.escape_byte) {
      ARCFLUX_TRY(put_literal(*c));
      continue;
    }
    auto code = next();
    if (!code) return std::unexpected(code.error());
    switch (*code) {
      case 0:
        leave();
        return Rar3LoopEnd::NewBlock;
      case 2:
        leave();
        return check_member_end(solid);
      case 3: {
        auto first = next();
        if (!first) return std::unexpected(first.error());
        // The length is coded as in lz_loop, but the bytes come from the model, and a long length
        // arrives high byte first: 01 2C is 300.
        std::uint32_t n = (*first & 7) + 1;
        if ((*first & 7) == 6) {
          auto more = next();
          if (!more) return std::unexpected(more.error());
          n = 7 + *more;
        } else if ((*first & 7) == 7) {
          auto high = next();
          if (!high) return std::unexpected(high.error());
          auto low = next();
          if (!low) return std::unexpected(low.error());
          n = (std::uint32_t{*high} << 8) | *low;
          if (n == 0) return std::unexpected(DecompressError::Corrupt);
        }
        std::vector<std::uint8_t> body(n);
        for (auto& byte : body) {
          auto value = next();
          if (!value) return std::unexpected(value.error());
          byte = *value;
        }
        auto added = add_filter(*first, body);
        if (!added) {
          // As in lz_loop, an end inside the complete record means a bad record, not missing
          // input.
          if (added.error() == DecompressError::UnexpectedEnd)
            return std::unexpected(DecompressError::Corrupt);
          return std::unexpected(added.error());
        }
        break;
      }
      case 4: {
        std::uint32_t distance = 0;
        for (int i = 0; i < 3; ++i) {
          auto b = next();
          if (!b) return std::unexpected(b.error());
          // The high byte comes first: 00 01 00 is 256, so the distance is 258, and a fourth byte
          // of 5 makes the length 37. Three bytes can exceed the window; copy_match refuses such a
          // distance.
          distance = (distance << 8) | *b;
        }
        auto b4 = next();
        if (!b4) return std::unexpected(b4.error());
        ARCFLUX_TRY(copy_match(distance + 2, std::uint32_t{*b4} + 32));
        break;
      }
      case 5: {
        auto b = next();
        if (!b) return std::unexpected(b.error());
        // Distance 1 repeats the last byte written, so a following 0 gives four more copies. The
        // matches of this loop leave old_dist, last_dist and last_len alone.
        ARCFLUX_TRY(copy_match(1, std::uint32_t{*b} + 4));
        break;
      }
      default:  // 1 and 6..255: the escape byte itself
        ARCFLUX_TRY(put_literal(model.escape_byte));
        break;
    }
  }
}

}  // namespace arcflux
