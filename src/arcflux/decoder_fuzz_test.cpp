// Random and mutated packed streams through both decoders: every input must end in bytes or a
// clean error, within the decoders' memory limits, under the sanitizers. The count is small and
// the seed fixed so that the suite stays quick and repeatable; RK_ARCFLUX_FUZZ_INPUTS asks for a
// longer run by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "arcflux/decoder_reader.h"
#include "arcflux/rar3_decoder.h"
#include "arcflux/rar5_decoder.h"
#include "arcflux/rar_test_archive.h"
#include "support/testdata.h"
#include "arcflux/test_streams.h"

namespace arcflux {
namespace {

using testing::SpanSource;

// Reads up to limit bytes; true when the stream ended in an error.
template <class Decoder>
bool drain(Decoder decoder, std::span<const std::uint8_t> input, std::size_t limit) {
  DecoderReader reader(std::move(decoder), SpanSource{input});
  std::vector<std::uint8_t> buf(8192);
  std::size_t total = 0;
  while (total < limit) {
    auto n = reader.read(buf);
    if (!n) return true;
    if (*n == 0) return false;
    total += *n;
  }
  return false;
}

std::vector<std::vector<std::uint8_t>> seed_streams() {
  std::vector<std::vector<std::uint8_t>> seeds;
  const char* kArchives[] = {
      "libarchive/test_read_format_rar5_compressed.rar",
      "libarchive/test_read_format_rar5_solid.rar",
      "libarchive/test_read_format_rar5_blake2.rar",
      "libarchive/test_read_format_rar_filter.rar",
      "libarchive/test_read_format_rar_compress_best.rar",
      "libarchive/test_read_format_rar_ppmd_lzss_conversion.rar",
      "rarfile/rar3-solid.rar",
  };
  for (const char* name : kArchives) {
    auto archive = testing::walk_rar_archive(
        rk::testing::outside_file(std::filesystem::path("archives") / name));
    for (const auto& m : archive.members) {
      if (m.stored || m.packed_size == 0) continue;
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m.packed_size, 16384));
      if (m.packed_offset + n > archive.bytes.size()) continue;
      auto begin = archive.bytes.begin() + std::ptrdiff_t(m.packed_offset);
      seeds.emplace_back(begin, begin + std::ptrdiff_t(n));
      break;
    }
  }
  return seeds;
}

// Feeds inputs streams to one decoder kind (5: RAR 5, 3: RAR 3); answers how many failed.
std::size_t fuzz(int format, std::size_t inputs) {
  auto seeds = seed_streams();
  std::mt19937_64 rng(0x5EED5EEDu + static_cast<unsigned>(format));
  std::size_t errors = 0;
  for (std::size_t i = 0; i < inputs; ++i) {
    std::vector<std::uint8_t> data;
    if (seeds.empty() || i % 5 == 0) {
      data.resize(rng() % 2048);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    } else {
      data = seeds[i % seeds.size()];
      switch (rng() % 4) {
        case 0:  // flip a few bits
          for (int k = 0, n = 1 + int(rng() % 8); k < n && !data.empty(); ++k)
            data[rng() % data.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
          break;
        case 1:  // overwrite a run
          if (!data.empty()) {
            std::size_t at = rng() % data.size();
            for (std::size_t k = at; k < std::min(data.size(), at + 1 + rng() % 16); ++k)
              data[k] = static_cast<std::uint8_t>(rng());
          }
          break;
        case 2:  // cut
          data.resize(rng() % (data.size() + 1));
          break;
        default:  // insert garbage
          data.insert(data.begin() + std::ptrdiff_t(rng() % (data.size() + 1)), 1 + rng() % 32,
                      static_cast<std::uint8_t>(rng()));
          break;
      }
    }
    std::uint64_t expected = (rng() % 3 == 0) ? kUnknownSize : 1 + rng() % (1 << 16);
    constexpr std::size_t kLimit = 256 << 10;
    if (format == 5) {
      auto decoder = Rar5Decoder::create(std::uint64_t{1} << (17 + rng() % 6), expected);
      if (!decoder) return 0;
      errors += drain(std::move(*decoder), data, kLimit);
    } else {
      Rar3Decoder decoder(expected, rng() % 2 == 0);
      decoder.set_unknown_size_limit(kLimit);
      errors += drain(std::move(decoder), data, kLimit);
    }
  }
  return errors;
}

std::size_t fuzz_inputs(std::size_t usual) {
  if (const char* env = std::getenv("RK_ARCFLUX_FUZZ_INPUTS"))
    return std::strtoul(env, nullptr, 10);
  return usual;
}

TEST(DecoderFuzz, Rar5StreamsEndCleanly) {
  std::size_t inputs = fuzz_inputs(2000);
  EXPECT_GT(fuzz(5, inputs), inputs / 4);
}

// Fewer by default: damaged PPM headers ask for model arenas of up to 256 MiB, which cost the
// sanitizers' shadow memory far more than they cost a plain build.
TEST(DecoderFuzz, Rar3StreamsEndCleanly) {
  std::size_t inputs = fuzz_inputs(600);
  EXPECT_GT(fuzz(3, inputs), inputs / 4);
}

}  // namespace
}  // namespace arcflux
