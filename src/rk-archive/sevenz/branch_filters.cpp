/*
 * Turns absolute branch targets in an unpacked stream back into relative ones, with one decoder
 * per architecture, and sums up delta-coded bytes. FilterReader pulls input into a buffer, lets
 * its converter finish the front in place, hands those bytes out and moves the unfinished tail to
 * the start before reading more. A converter advances its stream position by the bytes it reported
 * as final, so the tail must come first in the next call. Addresses are computed modulo 2^32. The
 * factory functions near the end pick the decoder that a reader is given.
 */
#include "rk-archive/sevenz/branch_filters.h"

#include <array>
#include <cstring>

#include "rk-archive/little_endian.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {

namespace {

std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
void store_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// A converter whose state is only its stream position.
class PositionConverter : public BranchConverter {
 public:
  explicit PositionConverter(std::uint32_t start) : pos_(start) {}
  std::size_t convert(std::uint8_t* data, std::size_t size) final {
    const std::size_t done = run(data, size, pos_);
    // Moves on by the finished bytes alone; counting the tail too would shift the address of
    // everything offered again.
    pos_ += static_cast<std::uint32_t>(done);
    return done;
  }

 protected:
  virtual std::size_t run(std::uint8_t* data, std::size_t size, std::uint32_t pos) = 0;

 private:
  std::uint32_t pos_;
};

// x86: E8 (call) and E9 (jump) followed by a 32-bit target whose top byte is 00 or FF. The
// mask remembers which of the last bytes looked like such opcodes, as the encoder did.
class X86Decoder final : public BranchConverter {
 public:
  explicit X86Decoder(std::uint32_t start) : pos_(start), prev_pos_(start - 5) {}
  std::size_t convert(std::uint8_t* buf, std::size_t size) override {
    // Indexed by three mask bits that stand for the bytes one, two and three positions back. The
    // allowed values 0, 1, 2 and 4 are those with at most one bit set.
    static constexpr bool kAllowed[8] = {true, true, true, false, true, false, false, false};
    static constexpr std::uint32_t kBitNumber[8] = {0, 1, 2, 2, 3, 3, 3, 3};
    auto is_top = [](std::uint8_t b) { return b == 0 || b == 0xFF; };
    if (size < 5) return 0;
    // Keeps the gap to the last opcode small, so that it cannot wrap to a low distance after a
    // very long run without opcodes.
    if (pos_ - prev_pos_ > 5) prev_pos_ = pos_ - 5;
    const std::size_t limit = size - 5;
    std::size_t i = 0;
    while (i <= limit) {
      std::uint8_t b = buf[i];
      if (b != 0xE8 && b != 0xE9) {
        ++i;
        continue;
      }
      const std::uint32_t here = pos_ + static_cast<std::uint32_t>(i);
      const std::uint32_t distance = here - prev_pos_;
      prev_pos_ = here;
      if (distance > 5) {
        mask_ = 0;
      } else {
        // Ages the notes by one byte per step. The 0x77 drops what has reached bit 3 or 7, so an
        // opcode is forgotten after four bytes and the lower half does not spill into the upper.
        for (std::uint32_t k = 0; k < distance; ++k) mask_ = (mask_ & 0x77) << 1;
      }
      b = buf[i + 4];
      // The upper half of the mask notes opcodes whose own top byte was 00 or FF; one of those
      // within three bytes leaves this operand alone. Bits 0 and 4 are clear after the shifts, so
      // mask_ >> 1 is 0 to 7 here and fits kBitNumber.
      if (is_top(b) && kAllowed[(mask_ >> 1) & 7] && (mask_ >> 1) < 0x10) {
        std::uint32_t src = le32(buf + i + 1);
        std::uint32_t dest = 0;
        for (;;) {
          // The target counts from the next instruction, five bytes on: at position 0x100 a stored
          // 0x1105 becomes 0x1105 - 0x105 = 0x1000.
          dest = src - (here + 5);
          if (mask_ == 0) break;
          const std::uint32_t bit = kBitNumber[mask_ >> 1];
          // This byte of dest is the one the earlier opcode would take as its top byte. If it is
          // 00 or FF, the bits up to and including it are inverted and converted once more.
          if (!is_top(static_cast<std::uint8_t>(dest >> (24 - bit * 8)))) break;
          src = dest ^ ((1u << (32 - bit * 8)) - 1);
        }
        // Keeps 25 bits and spreads bit 24 over the top byte, which is 00 or FF again: 0x01234567
        // becomes 0xFF234567.
        dest &= 0x01FFFFFF;
        dest |= (dest & 0x01000000) ? 0xFF000000u : 0;
        store_le32(buf + i + 1, dest);
        i += 5;
        mask_ = 0;
      } else {
        // Steps past the opcode byte alone, as another opcode may begin inside its operand, and
        // notes this one for it.
        ++i;
        mask_ |= 1;
        if (is_top(b)) mask_ |= 0x10;
      }
    }
    pos_ += static_cast<std::uint32_t>(i);
    return i;
  }

 private:
  std::uint32_t pos_;
  std::uint32_t prev_pos_;
  std::uint32_t mask_ = 0;
};

// ARM: BL with a 24-bit word offset, little-endian, pc = position + 8.
class ArmDecoder final : public PositionConverter {
 public:
  using PositionConverter::PositionConverter;
  std::size_t run(std::uint8_t* buf, std::size_t size, std::uint32_t pos) override {
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
      if (buf[i + 3] != 0xEB) continue;
      std::uint32_t v =
          (std::uint32_t{buf[i + 2]} << 16) | (std::uint32_t{buf[i + 1]} << 8) | buf[i];
      // At position 0x100 a stored 0x442 is byte address 0x1108; less 0x108 that is 0x1000, so
      // 0x400 words are written.
      v = ((v << 2) - (pos + static_cast<std::uint32_t>(i) + 8)) >> 2;
      buf[i + 2] = static_cast<std::uint8_t>(v >> 16);
      buf[i + 1] = static_cast<std::uint8_t>(v >> 8);
      buf[i] = static_cast<std::uint8_t>(v);
    }
    return i;
  }
};

// ARM Thumb: the BL instruction pair, a 22-bit half-word offset, pc = position + 4.
class ArmThumbDecoder final : public PositionConverter {
 public:
  using PositionConverter::PositionConverter;
  std::size_t run(std::uint8_t* buf, std::size_t size, std::uint32_t pos) override {
    std::size_t i = 0;
    // Thumb code is aligned to two bytes, so a pair may start at any half-word; a converted pair
    // is skipped whole by the extra step below.
    for (; i + 4 <= size; i += 2) {
      if ((buf[i + 1] & 0xF8) != 0xF0 || (buf[i + 3] & 0xF8) != 0xF8) continue;
      std::uint32_t v = ((std::uint32_t{buf[i + 1]} & 7) << 19) | (std::uint32_t{buf[i]} << 11) |
                        ((std::uint32_t{buf[i + 3]} & 7) << 8) | buf[i + 2];
      v = ((v << 1) - (pos + static_cast<std::uint32_t>(i) + 4)) >> 1;
      buf[i + 1] = static_cast<std::uint8_t>(0xF0 | ((v >> 19) & 7));
      buf[i] = static_cast<std::uint8_t>(v >> 11);
      buf[i + 3] = static_cast<std::uint8_t>(0xF8 | ((v >> 8) & 7));
      buf[i + 2] = static_cast<std::uint8_t>(v);
      i += 2;
    }
    return i;
  }
};

// ARM64: BL (26-bit word offset) and ADRP (21-bit page offset, only small ones).
class Arm64Decoder final : public PositionConverter {
 public:
  using PositionConverter::PositionConverter;
  std::size_t run(std::uint8_t* buf, std::size_t size, std::uint32_t pos) override {
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
      const std::uint32_t pc = pos + static_cast<std::uint32_t>(i);
      std::uint32_t ins = le32(buf + i);
      if ((ins >> 26) == 0x25) {
        ins = 0x94000000u | ((ins - (pc >> 2)) & 0x03FFFFFFu);
        store_le32(buf + i, ins);
      } else if ((ins & 0x9F000000u) == 0x90000000u) {
        const std::uint32_t src = ((ins >> 29) & 3) | ((ins >> 3) & 0x001FFFFCu);
        // Lets through page values from -0x20000 to 0x1FFFF, which is 512 MiB either way. Others
        // were not converted and stay as they are.
        if ((src + 0x00020000u) & 0x001C0000u) continue;
        const std::uint32_t dest = src - (pc >> 12);
        ins &= 0x9000001Fu;
        ins |= (dest & 3) << 29;
        ins |= (dest & 0x0003FFFCu) << 3;
        // Copies the sign, bit 17 of dest, into the top three bits of the immediate, which the
        // line above leaves clear.
        ins |= (0u - (dest & 0x00020000u)) & 0x00E00000u;
        store_le32(buf + i, ins);
      }
    }
    return i;
  }
};

// PowerPC: big-endian "bl" (opcode 18 with AA = 0, LK = 1).
class PowerPcDecoder final : public PositionConverter {
 public:
  using PositionConverter::PositionConverter;
  std::size_t run(std::uint8_t* buf, std::size_t size, std::uint32_t pos) override {
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
      if ((buf[i] >> 2) != 0x12 || (buf[i + 3] & 3) != 1) continue;
      const std::uint32_t src = load_be32(buf + i) & 0x03FFFFFCu;
      // At position 0x100 the word 0x48001101 holds target 0x1100 and becomes 0x48001001, a branch
      // by 0x1000.
      const std::uint32_t dest = src - (pos + static_cast<std::uint32_t>(i));
      store_be32(buf + i, 0x48000000u | (dest & 0x03FFFFFCu) | 1u);
    }
    return i;
  }
};

// SPARC: "call" with a 30-bit word offset whose top bits are a sign extension.
class SparcDecoder final : public PositionConverter {
 public:
  using PositionConverter::PositionConverter;
  std::size_t run(std::uint8_t* buf, std::size_t size, std::uint32_t pos) override {
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
      // Both tests ask that the top eight bits of the 30-bit offset are alike, so that the offset
      // is a sign-extended 22-bit number.
      const bool forward = buf[i] == 0x40 && (buf[i + 1] & 0xC0) == 0x00;
      const bool backward = buf[i] == 0x7F && (buf[i + 1] & 0xC0) == 0xC0;
      if (!forward && !backward) continue;
      std::uint32_t v = load_be32(buf + i) << 2;
      v = (v - (pos + static_cast<std::uint32_t>(i))) >> 2;
      // Takes bit 22 as the sign and repeats it up to bit 29, then puts the call opcode back on
      // top.
      v = (((0u - ((v >> 22) & 1)) << 22) & 0x3FFFFFFFu) | (v & 0x3FFFFFu) | 0x40000000u;
      store_be32(buf + i, v);
    }
    return i;
  }
};

// IA-64: 128-bit bundles whose template marks the slots that may hold a branch.
class Ia64Decoder final : public PositionConverter {
 public:
  using PositionConverter::PositionConverter;
  std::size_t run(std::uint8_t* buf, std::size_t size, std::uint32_t pos) override {
    // Indexed by the five template bits; bit n of an entry marks slot n, so 6 means slots 1 and 2.
    static constexpr std::uint32_t kBranchSlots[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, 0, 0, 4, 4, 6, 6, 0, 0,
                                                       7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
      const std::uint32_t slots = kBranchSlots[buf[i] & 0x1F];
      for (std::uint32_t slot = 0, bit = 5; slot < 3; ++slot, bit += 41) {
        if (((slots >> slot) & 1) == 0) continue;
        // The 41-bit slots start at bits 5, 46 and 87, that is at bytes 0, 5 and 10 with shifts of
        // 5, 6 and 7. Six bytes cover a slot even at the largest shift, 7 + 41 = 48 bits.
        const std::size_t at = i + (bit >> 3);
        const std::uint32_t shift = bit & 7;
        std::uint64_t raw = 0;
        for (int j = 0; j < 6; ++j) raw |= std::uint64_t{buf[at + j]} << (8 * j);
        std::uint64_t ins = raw >> shift;
        if (((ins >> 37) & 0xF) != 0x5 || ((ins >> 9) & 0x7) != 0) continue;
        std::uint32_t v = static_cast<std::uint32_t>((ins >> 13) & 0xFFFFF);
        v |= static_cast<std::uint32_t>((ins >> 36) & 1) << 20;
        // Targets count in bundles of 16 bytes, hence the shifts by four; the 21 bits are the 20
        // at bit 13 and the sign at bit 36.
        v = ((v << 4) - (pos + static_cast<std::uint32_t>(i))) >> 4;
        ins &= ~(std::uint64_t{0x8FFFFF} << 13);
        ins |= std::uint64_t{v & 0xFFFFF} << 13;
        ins |= std::uint64_t{v & 0x100000} << (36 - 20);
        // Puts back the low bits that belong to the template or the slot before; the bits above
        // the slot are still in ins.
        raw = (raw & ((std::uint64_t{1} << shift) - 1)) | (ins << shift);
        for (int j = 0; j < 6; ++j) buf[at + j] = static_cast<std::uint8_t>(raw >> (8 * j));
      }
    }
    return i;
  }
};

// RISC-V: JAL with rd = ra or t0, and AUIPC paired with the instruction that uses its result.
// The encoder stores the pair's target big-endian in a "special" AUIPC form; AUIPC pairs it left
// alone are stored in a "fake" form that is converted back here.
class RiscVDecoder final : public PositionConverter {
 public:
  using PositionConverter::PositionConverter;
  std::size_t run(std::uint8_t* buf, std::size_t size, std::uint32_t pos) override {
    if (size < 8) return 0;
    const std::size_t last = size - 8;
    std::size_t i = 0;
    for (; i <= last; i += 2) {
      std::uint32_t ins = buf[i];
      if (ins == 0xEF) {
        const std::uint32_t b1 = buf[i + 1];
        // Bit 7 of 0xEF is the lowest bit of rd, so the low half of b1 being 0 or 2 means x1 or
        // x5.
        if ((b1 & 0x0D) != 0) continue;
        const std::uint32_t b2 = buf[i + 2];
        const std::uint32_t b3 = buf[i + 3];
        // The stored target is a plain big-endian number and is scattered over the JAL immediate
        // below. At position 0x100, EF 00 08 80 holds 0x1100; less 0x100 that is 0x1000, written
        // as EF 10 00 00.
        std::uint32_t addr = ((b1 & 0xF0) << 13) | (b2 << 9) | (b3 << 1);
        addr -= pos + static_cast<std::uint32_t>(i);
        buf[i + 1] = static_cast<std::uint8_t>((b1 & 0x0F) | ((addr >> 8) & 0xF0));
        buf[i + 2] = static_cast<std::uint8_t>(((addr >> 16) & 0x0F) | ((addr >> 7) & 0x10) |
                                               ((addr << 4) & 0xE0));
        buf[i + 3] = static_cast<std::uint8_t>(((addr >> 4) & 0x7F) | ((addr >> 13) & 0x80));
        i += 2;
        continue;
      }
      if ((ins & 0x7F) != 0x17) continue;
      ins = le32(buf + i);
      std::uint32_t second;
      if (ins & 0xE80) {
        // AUIPC with rd other than x0 and x2: the fake form of a pair left unconverted.
        second = le32(buf + i + 4);
        // One test for two conditions: the second instruction must read the register that AUIPC
        // writes, and its low two bits must be 11, the mark of a 32-bit instruction.
        if ((((ins << 8) ^ (second - 3)) & 0xF8003) != 0) {
          i += 4;
          continue;
        }
        std::uint32_t addr = (ins & 0xFFFFF000u) + (second >> 20);
        ins = 0x17u | (2u << 7) | (second << 12);
        second = addr;
      } else {
        // rd of x0 or x2: the special form holding a converted pair.
        const std::uint32_t rs1 = ins >> 27;
        // The shift keeps 14 bits. Unless these equal 0x3117 (AUIPC, rd x2, then the bits 11) the
        // left side is at least 2^18 and the form is refused. When they do, it is zero, and just
        // rs1 of x0 or x2 is refused.
        if (static_cast<std::uint32_t>((ins - 0x3117u) << 18) >= (rs1 & 0x1D)) {
          i += 2;
          continue;
        }
        std::uint32_t addr = load_be32(buf + i + 4) - (pos + static_cast<std::uint32_t>(i));
        second = (ins >> 12) | (addr << 20);
        // The second instruction sign-extends its 12 bits, so the upper part is rounded: for
        // 0x1800 it is 0x2000, and the low 0x800 counts as -0x800.
        ins = 0x17u | (rs1 << 7) | ((addr + 0x800u) & 0xFFFFF000u);
      }
      store_le32(buf + i, ins);
      store_le32(buf + i + 4, second);
      i += 6;
    }
    return i;
  }
};

// Adds to each byte the output byte that lies distance_ places back, with zeros before the start.
// With distance 2, the bytes 1 2 3 4 become 1 2 4 6. No byte has to wait for later ones, so
// convert finishes its whole input.
class DeltaDecoder final : public BranchConverter {
 public:
  explicit DeltaDecoder(unsigned distance) : distance_(distance) {}
  std::size_t convert(std::uint8_t* buf, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) {
      // Read before the slot is written: at distance 256 both indexes name the same slot, which
      // still holds the byte needed.
      buf[i] = static_cast<std::uint8_t>(buf[i] + history_[(pos_ - distance_) & 0xFF]);
      history_[pos_ & 0xFF] = buf[i];
      ++pos_;
    }
    return size;
  }

 private:
  unsigned distance_;
  std::array<std::uint8_t, 256> history_{};
  std::uint32_t pos_ = 0;
};

}  // namespace

std::unique_ptr<BranchConverter> make_branch_decoder(BranchKind kind, std::uint32_t start) {
  switch (kind) {
    case BranchKind::X86:
      return std::make_unique<X86Decoder>(start);
    case BranchKind::Arm:
      return std::make_unique<ArmDecoder>(start);
    case BranchKind::ArmThumb:
      return std::make_unique<ArmThumbDecoder>(start);
    case BranchKind::Arm64:
      return std::make_unique<Arm64Decoder>(start);
    case BranchKind::PowerPc:
      return std::make_unique<PowerPcDecoder>(start);
    case BranchKind::Sparc:
      return std::make_unique<SparcDecoder>(start);
    case BranchKind::Ia64:
      return std::make_unique<Ia64Decoder>(start);
    case BranchKind::RiscV:
      return std::make_unique<RiscVDecoder>(start);
  }
  // Reached for a value outside the enumerators; FilterReader calls its converter unchecked, so a
  // null one must not be passed on.
  return nullptr;
}

std::unique_ptr<BranchConverter> make_delta_decoder(unsigned distance) {
  return std::make_unique<DeltaDecoder>(distance);
}

FilterReader::FilterReader(ByteReader& input, std::unique_ptr<BranchConverter> converter)
    : input_(input), converter_(std::move(converter)), buffer_(65'536) {}

std::expected<std::size_t, rk::platform::IoError> FilterReader::read(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  for (;;) {
    if (begin_ < converted_) {
      const std::size_t n = std::min(out.size(), converted_ - begin_);
      std::memcpy(out.data(), buffer_.data() + begin_, n);
      begin_ += n;
      return n;
    }
    if (eof_ && converted_ == end_) return 0;
    // Keep the bytes the converter could not finish, then read more behind them.
    std::memmove(buffer_.data(), buffer_.data() + converted_, end_ - converted_);
    end_ -= converted_;
    begin_ = converted_ = 0;
    if (!eof_) {
      // A converter here leaves at most 15 bytes (IA-64), so there is room behind them. An empty
      // span could give a count of 0, which is taken for the end of input.
      auto got = input_.read(std::span(buffer_).subspan(end_));
      if (!got) {
        // The buffer and its marks are already consistent, so the read can simply be repeated.
        if (got.error().kind() == rk::platform::IoErrorKind::Interrupted) continue;
        return std::unexpected(got.error());
      }
      if (*got == 0) eof_ = true;
      end_ += *got;
    }
    converted_ = converter_->convert(buffer_.data(), end_);
    if (eof_) converted_ = end_;  // the stream's last few bytes pass as they are
  }
}

}  // namespace rk::archive
