/*
 * Exercises the PPMd model through both of its range decoders. The RAR tests feed short hand-made
 * inputs that drive the coder into its failure paths and check which error comes out. The 7z tests
 * are round trips: generated text is packed by the external 7zz command, then decoded symbol by
 * symbol with the order and memory read back from the archive, so they need 7zz on the path.
 */
#include "arcflux/ppmd7_model.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "arcflux/ppmd7_decode.h"
#include "arcflux/ppmd7z_range_decoder.h"
#include "arcflux/ppmd7z_test_stream.h"
#include "arcflux/ppmd_range_decoder.h"

namespace arcflux {
namespace {

// The arena is (byte + 1) MiB plus 16 bytes: 0 gives 1,048,576 + 16 and 255 gives 256 MiB + 16.
// Orders 2 and 64 are the accepted limits, with 1 and 65 refused just outside them.
TEST(Ppmd7Model, ArenaSizeFollowsTheMemoryByte) {
  EXPECT_EQ(Ppmd7Model::create_rar(0, 2)->arena_size(), 1048576u + 16);
  EXPECT_EQ(Ppmd7Model::create_rar(255, 64)->arena_size(), 268435456u + 16);
  EXPECT_FALSE(Ppmd7Model::create_rar(0, 1).has_value());
  EXPECT_FALSE(Ppmd7Model::create_rar(0, 65).has_value());
}

TEST(PpmRangeDecoder, NormalisationThatCannotFinishStops) {
  std::vector<std::uint8_t> input(64, 0x55);
  PpmRangeDecoder rc(input, 0);
  rc.decode(0, 0);  // range 0: no number of shifts brings it back
  EXPECT_TRUE(rc.broken());
}

TEST(PpmRangeDecoder, BytesPastTheEndAreUnexpectedEnd) {
  auto model = Ppmd7Model::create_rar(0, 6).value();
  std::vector<std::uint8_t> input = {0x12, 0x34, 0x56, 0x78};
  PpmRangeDecoder rc(input, 0);
  std::expected<std::uint8_t, DecompressError> byte;
  // The constructor already takes all four bytes, so the first shift after it reads past the end.
  // A default-constructed expected holds a value, which lets the loop start.
  for (int i = 0; i < 16 && byte; ++i) byte = decode_ppm_byte(model, rc);
  ASSERT_FALSE(byte.has_value());
  EXPECT_EQ(byte.error(), DecompressError::UnexpectedEnd);
}

TEST(PpmRangeDecoder, EscapeOutOfTheRootContextIsCorrupt) {
  // A fresh model codes each byte in the root context (256 symbols of frequency 1, total 257);
  // a code in the last 257th of the range is its escape.
  auto model = Ppmd7Model::create_rar(0, 6).value();
  // 0xFFFFFFFF / 257 is 0xFF00FF, and the code 0xFF00FF00 is exactly 256 times that: the first
  // value past symbols 0 to 255.
  std::vector<std::uint8_t> input = {0xFF, 0x00, 0xFF, 0x00, 0, 0, 0, 0};
  PpmRangeDecoder rc(input, 0);
  EXPECT_EQ(decode_ppm_byte(model, rc).error(), DecompressError::Corrupt);
}

class SevenZipPpmdTest : public ::testing::TestWithParam<std::tuple<unsigned, const char*, int>> {};

TEST_P(SevenZipPpmdTest, DecodesThroughTheSharedModelByteExact) {
  auto [order, memory, size_kib] = GetParam();
  std::vector<std::uint8_t> original =
      testing::make_ppmd_test_text(std::size_t(size_kib) * 1024, order);
  testing::SevenZipPpmdStream stream = testing::pack_with_7zz(original, order, memory);
  // A failed pack leaves the order at 0 and stops here.
  ASSERT_EQ(stream.order, order);
  ASSERT_FALSE(stream.packed.empty());

  auto model = Ppmd7Model::create(stream.memory, stream.order);
  ASSERT_TRUE(model.has_value());
  Ppmd7zRangeDecoder rc(stream.packed);
  std::vector<std::uint8_t> decoded;
  decoded.reserve(original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    int symbol = model->decode_symbol(rc);
    ASSERT_GE(symbol, 0) << "at byte " << i;
    decoded.push_back(static_cast<std::uint8_t>(symbol));
    if (decoded.back() != original[i]) FAIL() << "first difference at byte " << i;
  }
  EXPECT_FALSE(rc.broken());
  EXPECT_TRUE(rc.finished_ok());
  // Of the cases below, this holds for orders 8 and 32.
  if (std::string_view(memory) == "1m" && size_kib >= 1024) {
    EXPECT_GT(model->restart_count(), 0u);
  }
}

// Small memory with a large input forces the model to restart many times.
INSTANTIATE_TEST_SUITE_P(
    Orders, SevenZipPpmdTest,
    ::testing::Values(std::make_tuple(2u, "1m", 256), std::make_tuple(6u, "16m", 512),
                      std::make_tuple(8u, "1m", 2048), std::make_tuple(16u, "2m", 2048),
                      std::make_tuple(32u, "1m", 1024), std::make_tuple(24u, "4m", 1024)));

}  // namespace
}  // namespace arcflux
