/*
 * Checks which sets of code lengths HuffmanTable::build accepts and how decode ends on a good
 * code, on bits that no code covers and on data that runs out. The short inputs are bytes written
 * by hand. The long codes come from the test encoder, given the same lengths, so table and encoder
 * must agree on the canonical codes.
 */
#include "arcflux/huffman_table.h"

#include <gtest/gtest.h>

#include "arcflux/rar_test_encoder.h"

namespace arcflux {
namespace {

TEST(HuffmanTable, BuildRules) {
  struct Case {
    std::vector<std::uint8_t> lengths;
    bool ok;
  };
  // A code of length l takes 2^-l of the code space: {1, 1, 2} needs 1/2 + 1/2 + 1/4 = 1.25, {2,
  // 2, 2} only 0.75.
  const Case cases[] = {
      {{1, 1, 2}, false},                        // over-full
      {{1, 2, 2}, true},                         // complete
      {{2, 2, 2}, true},                         // incomplete is accepted
      {{16, 1}, false},                          // longer than 15 bits
      {std::vector<std::uint8_t>(20, 0), true},  // empty
  };
  for (const auto& c : cases) EXPECT_EQ(HuffmanTable::build(c.lengths).has_value(), c.ok);
}

TEST(HuffmanTable, OneCodeOfOneBit) {
  auto table = HuffmanTable::build(std::vector<std::uint8_t>{0, 0, 1}).value();
  BitReader zero(std::vector<std::uint8_t>{0x00});
  EXPECT_EQ(table.decode(zero).value(), 2u);
  // The first bit is 1, which the lone code 0 leaves unassigned.
  BitReader one(std::vector<std::uint8_t>{0x80});
  EXPECT_EQ(table.decode(one).error(), DecompressError::InvalidHuffmanTree);
}

TEST(HuffmanTable, EmptyTableNeverDecodes) {
  auto table = HuffmanTable::build(std::vector<std::uint8_t>(5, 0)).value();
  BitReader reader(std::vector<std::uint8_t>{0xFF, 0xFF});
  EXPECT_EQ(table.decode(reader).error(), DecompressError::InvalidHuffmanTree);
}

TEST(HuffmanTable, LongCodesAtTheEndOfTheData) {
  // Lengths 1, 2, ..., 11, 12, 12: the all-ones codes are 12 bits long.
  std::vector<std::uint8_t> lengths;
  for (std::uint8_t l = 1; l <= 12; ++l) lengths.push_back(l);
  lengths.push_back(12);
  auto table = HuffmanTable::build(lengths).value();
  testing::CanonicalCode code(lengths);
  for (unsigned symbol : {0u, 5u, 10u, 11u, 12u}) {
    testing::BitWriter w;
    code.put(w, symbol);
    std::uint64_t bits = w.bit_count();
    BitReader exact(w.bytes(), bits);
    EXPECT_EQ(table.decode(exact).value(), symbol);
    EXPECT_EQ(exact.available(), 0u);
    // One missing bit must be reported as missing data, not as a bad code.
    BitReader short_one(w.bytes(), bits - 1);
    EXPECT_EQ(table.decode(short_one).error(), DecompressError::UnexpectedEnd) << symbol;
  }
}

}  // namespace
}  // namespace arcflux
