#include "arcflux/ppmd7_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "arcflux/ppmd7_decode.h"
#include "arcflux/ppmd7z_range_decoder.h"
#include "arcflux/ppmd_range_decoder.h"

namespace arcflux {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Text-like data with enough variety that a small model fills up and restarts.
std::vector<std::uint8_t> make_text(std::size_t size, unsigned seed) {
  static const char* kWords[] = {"lumora", "viewer", "archive", "image", "folder", "thumbnail",
                                 "decode", "pixel",  "frame",   "slide", "zoom",   "rotate",
                                 "colour", "album",  "photo",   "the",   "of",     "and"};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    const char* word = kWords[rng() % std::size(kWords)];
    for (const char* p = word; *p && out.size() < size; ++p) out.push_back(*p);
    if (rng() % 7 == 0) {
      std::string number = std::to_string(rng() % 100000);
      for (char c : number)
        if (out.size() < size) out.push_back(c);
    }
    if (out.size() < size) out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  return out;
}

struct SevenZipPpmd {
  std::vector<std::uint8_t> packed;
  unsigned order = 0;
  std::uint32_t memory = 0;
};

// The packed stream and coder properties of a one-file, non-solid 7z archive written with
// plain (uncompressed) headers: the stream starts after the 32-byte signature header and ends
// where the header begins; the PPMd coder (id 03 04 01) carries 5 property bytes.
SevenZipPpmd parse_single_ppmd_7z(const std::vector<std::uint8_t>& archive) {
  SevenZipPpmd result;
  if (archive.size() < 32) return result;
  std::uint64_t next_header = 0;
  for (int i = 7; i >= 0; --i) next_header = (next_header << 8) | archive[12 + i];
  std::size_t header = 32 + next_header;
  if (header > archive.size()) return result;
  result.packed.assign(archive.begin() + 32, archive.begin() + header);
  for (std::size_t i = header; i + 9 <= archive.size(); ++i) {
    if (archive[i] == 0x03 && archive[i + 1] == 0x04 && archive[i + 2] == 0x01 &&
        archive[i + 3] == 0x05) {
      result.order = archive[i + 4];
      result.memory = std::uint32_t{archive[i + 5]} | (std::uint32_t{archive[i + 6]} << 8) |
                      (std::uint32_t{archive[i + 7]} << 16) | (std::uint32_t{archive[i + 8]} << 24);
      break;
    }
  }
  return result;
}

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
  for (int i = 0; i < 16 && byte; ++i) byte = decode_ppm_byte(model, rc);
  ASSERT_FALSE(byte.has_value());
  EXPECT_EQ(byte.error(), DecompressError::UnexpectedEnd);
}

TEST(PpmRangeDecoder, EscapeOutOfTheRootContextIsCorrupt) {
  // A fresh model codes each byte in the root context (256 symbols of frequency 1, total 257);
  // a code in the last 257th of the range is its escape.
  auto model = Ppmd7Model::create_rar(0, 6).value();
  std::vector<std::uint8_t> input = {0xFF, 0x00, 0xFF, 0x00, 0, 0, 0, 0};
  PpmRangeDecoder rc(input, 0);
  EXPECT_EQ(decode_ppm_byte(model, rc).error(), DecompressError::Corrupt);
}

class SevenZipPpmdTest : public ::testing::TestWithParam<std::tuple<unsigned, const char*, int>> {};

TEST_P(SevenZipPpmdTest, DecodesThroughTheSharedModelByteExact) {
  auto [order, memory, size_kib] = GetParam();
  fs::path dir =
      fs::temp_directory_path() / ("arcflux_ppmd_" + std::to_string(std::random_device{}()) + "_" +
                                   std::to_string(order) + memory);
  fs::create_directories(dir);
  std::vector<std::uint8_t> original = make_text(std::size_t(size_kib) * 1024, order);
  {
    std::ofstream out(dir / "input.txt", std::ios::binary);
    out.write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));
  }
  std::string command = "cd '" + dir.string() +
                        "' && 7zz a -bd -bso0 -bsp0 -mhc=off -m0=PPMd:o=" + std::to_string(order) +
                        ":mem=" + memory + " out.7z input.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  SevenZipPpmd stream = parse_single_ppmd_7z(read_all(dir / "out.7z"));
  fs::remove_all(dir);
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
