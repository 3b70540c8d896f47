#pragma once
// Bcj2Reader: 7z's BCJ2 filter for x86 code. Four inputs: the main stream with the call and
// jump opcodes left in place, the call targets and the jump targets (big-endian absolute
// addresses), and a range-coded stream of one decision per opcode (was it converted?).
// One thread uses a reader; it borrows its inputs.

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-source/byte_reader.h"

namespace rk::archive {

class Bcj2Reader final : public ByteReader {
 public:
  Bcj2Reader(ByteReader& main, ByteReader& calls, ByteReader& jumps, ByteReader& decisions);
  std::expected<std::size_t, rk::platform::IoError> read(std::span<std::uint8_t> out) override;

 private:
  // One input read a byte at a time through a buffer.
  class Bytes {
   public:
    explicit Bytes(ByteReader& reader) : reader_(reader), buffer_(16'384) {}
    // false at the end of the input.
    std::expected<bool, rk::platform::IoError> next(std::uint8_t& byte);

   private:
    ByteReader& reader_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0, end_ = 0;
  };

  std::expected<std::uint32_t, rk::platform::IoError> decision_byte();
  std::expected<bool, rk::platform::IoError> decode_bit(std::uint16_t& prob);
  std::expected<void, rk::platform::IoError> normalize();

  Bytes main_, calls_, jumps_, decisions_;
  std::array<std::uint16_t, 258> probs_;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
  bool coder_started_ = false;
  std::uint32_t out_pos_ = 0;  // bytes produced so far
  std::uint8_t prev_byte_ = 0;
  bool decide_ = false;  // the last byte produced was a call or jump opcode
  std::uint8_t opcode_ = 0;
  std::array<std::uint8_t, 4> pending_{};  // a converted target not yet delivered
  unsigned pending_at_ = 4;
};

}  // namespace rk::archive
