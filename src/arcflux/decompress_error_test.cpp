/*
 * Pins the numbers and texts of the errors, and the results of the delta and x86 call filters on
 * small buffers. The call tests build a buffer with call_at, decode it in place and read the
 * operand back with operand_at, both helpers using little-endian order.
 */
#include "arcflux/decompress_error.h"

#include <gtest/gtest.h>

#include "arcflux/rar_filters.h"

namespace arcflux {
namespace {

TEST(DecompressError, ValuesAndTexts) {
  struct Case {
    DecompressError error;
    int value;
    const char* text;
  };
  const Case cases[] = {
      {DecompressError::Corrupt, 0, "encoded stream is corrupt"},
      {DecompressError::UnexpectedEnd, 1, "unexpected end of input"},
      {DecompressError::OutputTooSmall, 2, "output buffer too small to make progress"},
      {DecompressError::BadHeader, 3, "container header is malformed"},
      {DecompressError::InvalidBlockType, 4, "invalid deflate block type"},
      {DecompressError::InvalidHuffmanTree, 5, "invalid Huffman code lengths"},
      {DecompressError::InvalidDistance, 6, "invalid LZ77 back-reference distance"},
      {DecompressError::ChecksumMismatch, 7, "checksum mismatch"},
      {DecompressError::TrailerMismatch, 8, "decoded length doesn't match trailer"},
      {DecompressError::Unsupported, 9, "unsupported compression option"},
      {DecompressError::OutputLimitExceeded, 10,
       "decompressed output would exceed the configured limit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.error), c.value);
    EXPECT_EQ(decompress_error_text(c.error), c.text);
  }
}

TEST(RarFilters, DeltaChannels) {
  std::vector<std::uint8_t> one = {1, 1, 1};
  // Each result is the previous one minus the input byte, mod 256, starting from 0: 0 - 1 = 255,
  // then 254, then 253.
  delta_decode(1, one);
  EXPECT_EQ(one, (std::vector<std::uint8_t>{255, 254, 253}));
  // 3 channels over 4 bytes: channel 0 takes positions 0 and 3 from bytes 0 and 1.
  std::vector<std::uint8_t> three = {1, 2, 3, 4};
  // Channel 0 gives 0 - 1 = 255 and 255 - 2 = 253, channel 1 gives 0 - 3 = 253, and channel 2
  // gives 0 - 4 = 252.
  delta_decode(3, three);
  EXPECT_EQ(three, (std::vector<std::uint8_t>{255, 253, 252, 253}));
}

std::vector<std::uint8_t> call_at(std::size_t size, std::size_t at, std::uint32_t operand) {
  // 0x90 is the x86 no-op, so the filler adds no further call opcode.
  std::vector<std::uint8_t> buf(size, 0x90);
  buf[at] = 0xE8;
  for (int k = 0; k < 4; ++k) buf[at + 1 + k] = static_cast<std::uint8_t>(operand >> (8 * k));
  return buf;
}

std::uint32_t operand_at(const std::vector<std::uint8_t>& buf, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | buf[at + 1 + k];
  return v;
}

TEST(RarFilters, X86CallOperands) {
  struct Case {
    std::uint32_t operand;
    std::uint32_t file_offset;  // of the buffer; the call byte sits at 0
    bool reduce;
    std::uint32_t result;
  };
  // The position used is file_offset + 1, just behind the call byte. In the fifth case 0x2000 -
  // 1006 = 0x1C12. A negative operand whose sum with the position isn't negative gains 0x1000000
  // instead, as -1 does at offset 1. With reduce the position is taken mod 0x1000000, so 0x1000001
  // acts as 1.
  const Case cases[] = {
      {0x00FFFFFF, 0, true, 0x00FFFFFE},
      {0x01000000, 0, true, 0x01000000},
      {0xFFFFFFFF, 0xFFFFFFFF, false, 0xFFFFFFFF},  // offset 0 (wrapped): kept
      {0xFFFFFFFF, 0, false, 0x00FFFFFF},           // offset 1
      {0x00002000, 1005, false, 0x00001C12},
      {0x00000010, 0x1000000, true, 0x0000000F},   // like offset 0 under RAR 5
      {0x00000010, 0x1000000, false, 0xFF00000F},  // but not under RAR 3
  };
  for (const auto& c : cases) {
    auto buf = call_at(16, 0, c.operand);
    x86_call_decode(buf, c.file_offset, false, c.reduce);
    EXPECT_EQ(operand_at(buf, 0), c.result) << std::hex << c.operand << " at " << c.file_offset;
  }
}

TEST(RarFilters, X86CallAtTheLastPositions) {
  auto last = call_at(10, 5, 0x100);  // i = length - 5: converted
  x86_call_decode(last, 0, false, true);
  // The call byte at 5 puts the position at 6, which is what the operand loses.
  EXPECT_EQ(operand_at(last, 5), 0x100u - 6);
  // Only three bytes follow the 0xE8 here, so a four-byte operand would run past the end of the
  // buffer.
  std::vector<std::uint8_t> too_late = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xE8, 1, 0, 0};
  auto before = too_late;
  x86_call_decode(too_late, 0, false, true);  // i = length - 4: left alone
  EXPECT_EQ(too_late, before);
}

}  // namespace
}  // namespace arcflux
