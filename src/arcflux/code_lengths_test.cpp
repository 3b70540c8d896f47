/*
 * Checks the readers of level and coded lengths on streams packed bit by bit, and the PPM block
 * header read by Rar3State. The tests of coded lengths first write a uniform level table, then the
 * symbols under test, and read both parts back through one BitReader.
 */
#include "arcflux/code_lengths.h"

#include <gtest/gtest.h>

#include "arcflux/rar3_state.h"
#include "arcflux/rar_test_encoder.h"

namespace arcflux {
namespace {

using testing::BitWriter;

// A level table whose 20 symbols all have 5-bit codes (code = symbol).
void put_uniform_level(BitWriter& w) {
  // Twenty codes of 5 bits use 20 of the 32 possible ones; the table builder accepts such an
  // incomplete code.
  for (int i = 0; i < 20; ++i) w.put(5, 4);
}

TEST(CodeLengths, LevelEscapeOfFifteen) {
  // 15 then 0 is a length of 15; 15 then 5 is seven zeros, cut at the 20th length.
  BitWriter w;
  w.put(15, 4);
  w.put(0, 4);
  // The escaped 15 and these 14 entries make 15 lengths, which leaves 5 places for the run of
  // seven.
  for (int i = 0; i < 14; ++i) w.put(3, 4);
  w.put(15, 4);
  w.put(5, 4);
  BitReader reader(w.bytes());
  auto lengths = read_level_lengths(reader);
  ASSERT_TRUE(lengths.has_value());
  std::array<std::uint8_t, 20> expected{};
  expected[0] = 15;
  for (int i = 1; i <= 14; ++i) expected[i] = 3;
  EXPECT_EQ(*lengths, expected);
  // The 18 fields of 4 bits fill exactly 9 bytes, so there is no padding, and a read that stopped
  // early would leave bits behind.
  EXPECT_EQ(reader.available(), 0u);
}

TEST(CodeLengths, RunsStopAtTheLastLength) {
  BitWriter w;
  put_uniform_level(w);
  testing::CanonicalCode level(testing::uniform(20, 5));
  for (int i = 0; i < 425; ++i) level.put(w, 4);
  level.put(w, 17);  // repeat the previous length 11 + 127 times: only 5 places are left
  w.put(127, 7);
  BitReader reader(w.bytes());
  auto table = read_level_table(reader);
  ASSERT_TRUE(table.has_value());
  // The 9s are there to be overwritten: a skipped position, or one that was added to, would differ
  // from the expected 4.
  std::vector<std::uint8_t> lengths(430, 9);
  ASSERT_TRUE(read_coded_lengths(reader, *table, lengths, false).has_value());
  EXPECT_EQ(lengths, std::vector<std::uint8_t>(430, 4));
}

TEST(CodeLengths, RepeatAtTheFirstLengthIsCorrupt) {
  BitWriter w;
  put_uniform_level(w);
  testing::CanonicalCode level(testing::uniform(20, 5));
  level.put(w, 16);
  // The run's extra bits are present, so a shortage of input can't be what fails the call.
  w.put(0, 3);
  BitReader reader(w.bytes());
  auto table = read_level_table(reader);
  std::vector<std::uint8_t> lengths(10, 0);
  EXPECT_EQ(read_coded_lengths(reader, *table, lengths, false).error(), DecompressError::Corrupt);
}

TEST(CodeLengths, Rar3LengthsAddToThePreviousOnes) {
  BitWriter w;
  put_uniform_level(w);
  testing::CanonicalCode level(testing::uniform(20, 5));
  level.put(w, 7);
  BitReader reader(w.bytes());
  auto table = read_level_table(reader);
  std::vector<std::uint8_t> lengths = {12};
  ASSERT_TRUE(read_coded_lengths(reader, *table, lengths, true).has_value());
  EXPECT_EQ(lengths[0], 3);  // (12 + 7) mod 16
}

TEST(Rar3BlockHeader, PpmOrdersAndEscapeByte) {
  struct Case {
    unsigned order_code;
    bool escape;
    unsigned order;
    std::uint8_t escape_byte;
  };
  // The expected orders fit code + 1 up to code 15 and 16 + (code - 15) * 3 above it: 16 gives 19
  // and 31 gives 64. Without an escape byte in the header, 2 is expected.
  const Case cases[] = {{15, false, 16, 2}, {16, true, 19, 0x7E}, {31, false, 64, 2}};
  for (const auto& c : cases) {
    auto state = Rar3State::create().value();
    BitWriter w;
    w.put(1, 1);  // PPM
    w.put(c.escape ? 1 : 0, 1);
    w.put(1, 1);  // reset: a new model
    w.put(c.order_code, 5);
    w.put(0, 8);  // 1 MiB
    if (c.escape) w.put(0x7E, 8);
    state.reader.reset(w.bytes());
    ASSERT_TRUE(state.read_block_header().has_value());
    ASSERT_TRUE(state.ppm.has_value());
    EXPECT_EQ(state.ppm->max_order(), c.order);
    EXPECT_EQ(state.ppm->escape_byte, c.escape_byte);
    EXPECT_EQ(state.block_type, Rar3BlockType::Ppm);
    EXPECT_FALSE(state.tables_ok);
  }
}

}  // namespace
}  // namespace arcflux
