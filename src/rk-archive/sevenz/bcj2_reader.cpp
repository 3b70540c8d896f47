/*
 * Rebuilds x86 code whose call and jump targets were moved to separate streams. read copies main
 * bytes until is_jump spots an opcode, asks decode_bit whether its target was moved, and if so
 * queues the four rebuilt bytes in pending_. All progress is kept in members, so a call may end
 * anywhere, even inside a target, and the next one resumes there. The end of the main stream ends
 * the output; any other input running out is an error.
 */
#include "rk-archive/sevenz/bcj2_reader.h"

#include "rk-archive/source_terms.h"

namespace rk::archive {

using rk::platform::IoError;
using rk::platform::IoErrorKind;

namespace {

constexpr std::uint32_t kTop = 1u << 24;
constexpr unsigned kModelBits = 11;
constexpr unsigned kMoveBits = 5;

IoError cut_short() { return IoError(IoErrorKind::UnexpectedEof, "a BCJ2 stream ends early"); }

// Matches call E8, jump E9 and the two-byte conditional jumps 0F 80 to 0F 8F.
bool is_jump(std::uint8_t prev, std::uint8_t b) {
  return (b & 0xFE) == 0xE8 || (prev == 0x0F && (b & 0xF0) == 0x80);
}

}  // namespace

std::expected<bool, IoError> Bcj2Reader::Bytes::next(std::uint8_t& byte) {
  if (begin_ == end_) {
    for (;;) {
      auto got = reader_.read(buffer_);
      if (!got) {
        if (got.error().kind() == IoErrorKind::Interrupted) continue;
        return std::unexpected(got.error());
      }
      if (*got == 0) return false;
      begin_ = 0;
      end_ = *got;
      break;
    }
  }
  byte = buffer_[begin_++];
  return true;
}

Bcj2Reader::Bcj2Reader(ByteReader& main, ByteReader& calls, ByteReader& jumps,
                       ByteReader& decisions)
    : main_(main), calls_(calls), jumps_(jumps), decisions_(decisions) {
  // Starts each probability at 1024 of 2048, an even chance.
  probs_.fill(1u << (kModelBits - 1));
}

std::expected<std::uint32_t, IoError> Bcj2Reader::decision_byte() {
  std::uint8_t b = 0;
  auto got = decisions_.next(b);
  if (!got) return std::unexpected(got.error());
  if (!*got) return std::unexpected(cut_short());
  return b;
}

// One byte is enough: probabilities stay within 31 to 2017, so a single shift always brings the
// range back to kTop or more.
std::expected<void, IoError> Bcj2Reader::normalize() {
  if (range_ < kTop) {
    auto b = decision_byte();
    if (!b) return std::unexpected(b.error());
    range_ <<= 8;
    code_ = (code_ << 8) | *b;
  }
  return {};
}

std::expected<bool, IoError> Bcj2Reader::decode_bit(std::uint16_t& prob) {
  if (!coder_started_) {
    // The coder's first five bytes seed the code.
    for (int i = 0; i < 5; ++i) {
      auto b = decision_byte();
      if (!b) return std::unexpected(b.error());
      code_ = (code_ << 8) | *b;
    }
    coder_started_ = true;
  }
  // Splits the range by the chance of a 0 bit. From 1024, a 0 moves prob to 1056 and a 1 to 992.
  const std::uint32_t bound = (range_ >> kModelBits) * prob;
  bool bit;
  if (code_ < bound) {
    range_ = bound;
    prob = static_cast<std::uint16_t>(prob + (((1u << kModelBits) - prob) >> kMoveBits));
    bit = false;
  } else {
    range_ -= bound;
    code_ -= bound;
    prob = static_cast<std::uint16_t>(prob - (prob >> kMoveBits));
    bit = true;
  }
  if (auto n = normalize(); !n) return std::unexpected(n.error());
  return bit;
}

std::expected<std::size_t, IoError> Bcj2Reader::read(std::span<std::uint8_t> out) {
  std::size_t n = 0;
  while (n < out.size()) {
    if (pending_at_ < pending_.size()) {
      out[n++] = pending_[pending_at_++];
      ++out_pos_;
      continue;
    }
    if (decide_) {
      decide_ = false;
      // prev_byte_ still holds the byte before the opcode here, giving E8 256 contexts; E9 and the
      // conditional jumps have one each.
      std::uint16_t& prob = opcode_ == 0xE8   ? probs_[prev_byte_]
                            : opcode_ == 0xE9 ? probs_[256]
                                              : probs_[257];
      auto converted = decode_bit(prob);
      if (!converted) return std::unexpected(converted.error());
      if (!*converted) {
        prev_byte_ = opcode_;
        continue;
      }
      Bytes& targets = opcode_ == 0xE8 ? calls_ : jumps_;
      std::uint32_t target = 0;
      for (int i = 0; i < 4; ++i) {
        std::uint8_t b = 0;
        auto got = targets.next(b);
        if (!got) return std::unexpected(got.error());
        if (!*got) return std::unexpected(cut_short());
        target = (target << 8) | b;
      }
      // out_pos_ already counts the opcode, so adding 4 gives the address after the operand.
      // Target 0x1000 at out_pos_ 0x101 becomes 0xEFB; backward targets wrap modulo 2^32.
      const std::uint32_t relative = target - (out_pos_ + 4);
      for (int i = 0; i < 4; ++i) pending_[i] = static_cast<std::uint8_t>(relative >> (8 * i));
      pending_at_ = 0;
      prev_byte_ = pending_[3];
      continue;
    }
    std::uint8_t b = 0;
    auto got = main_.next(b);
    if (!got) return std::unexpected(got.error());
    if (!*got) break;
    out[n++] = b;
    ++out_pos_;
    if (is_jump(prev_byte_, b)) {
      decide_ = true;
      opcode_ = b;
    } else {
      prev_byte_ = b;
    }
  }
  return n;
}

}  // namespace rk::archive
