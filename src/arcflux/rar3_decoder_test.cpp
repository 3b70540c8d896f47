#include "arcflux/rar3_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "arcflux/rar3_state.h"
#include "arcflux/rar_test_encoder.h"
#include "arcflux/test_streams.h"

namespace arcflux {
namespace {

using testing::BitWriter;
using testing::CanonicalCode;
using testing::uniform;

// Writes RAR 3 packed data with fixed tables: main symbols 9 bits, distance slots 6, low
// distances and length slots 5.
class Rar3Writer {
 public:
  Rar3Writer()
      : main_(uniform(299, 9)), dist_(uniform(60, 6)), low_(uniform(17, 5)), len_(uniform(28, 5)) {}

  void lz_header() {
    w_.align();
    w_.put(0, 1);  // LZ
    w_.put(0, 1);  // lengths start from zero
    for (int i = 0; i < 20; ++i) w_.put(5, 4);
    CanonicalCode level(uniform(20, 5));
    for (int i = 0; i < 299; ++i) level.put(w_, 9);
    for (int i = 0; i < 60; ++i) level.put(w_, 6);
    for (int i = 0; i < 17; ++i) level.put(w_, 5);
    for (int i = 0; i < 28; ++i) level.put(w_, 5);
  }
  void literal(std::uint8_t b) { main_.put(w_, b); }
  void literals(std::string_view text) {
    for (char c : text) literal(static_cast<std::uint8_t>(c));
  }
  void symbol(unsigned s) { main_.put(w_, s); }
  void bits(std::uint32_t value, unsigned n) { w_.put(value, n); }
  // A short match (length 2): slot k with its extra bits.
  void short_match(unsigned k, std::uint32_t extra) {
    static const unsigned kBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    main_.put(w_, 263 + k);
    w_.put(extra, kBits[k]);
  }
  // A repeat match at old distance i of a length below 10 (slot = length - 2).
  void repeat(unsigned i, std::uint32_t length) {
    main_.put(w_, 259 + i);
    len_.put(w_, length - 2);
  }
  // A match of length 3..10 at a distance of 1..4 (slots 0..3).
  void near_match(std::uint32_t length, std::uint32_t distance) {
    main_.put(w_, 271 + (length - 3));
    dist_.put(w_, distance - 1);
  }
  // A match of length 10 at the largest distance slot (59): 3,932,161 + 16 x high + low.
  void far_match_of_10(std::uint32_t high, std::uint32_t low) {
    main_.put(w_, 271 + 5);  // length slot 5: 5 + 3, and 2 more for the distance
    dist_.put(w_, 59);
    w_.put(high, 14);
    low_.put(w_, low);
  }
  void end_of_block_new_tables() {
    main_.put(w_, 256);
    w_.put(1, 1);
  }
  void end_of_member(bool new_tables_next) {
    main_.put(w_, 256);
    w_.put(0, 1);
    w_.put(new_tables_next ? 1 : 0, 1);
  }
  std::vector<std::uint8_t> take() {
    auto bytes = w_.bytes();
    w_ = BitWriter();
    return bytes;
  }

 private:
  BitWriter w_;
  CanonicalCode main_, dist_, low_, len_;
};

// Gathers input, then finishes: the member's bytes or the first error.
std::expected<std::vector<std::uint8_t>, DecompressError> run(Rar3Decoder& decoder,
                                                              std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out, buf(700);
  auto gathered = decoder.decompress(in, buf);
  if (!gathered) return std::unexpected(gathered.error());
  for (;;) {
    auto step = decoder.finish(buf);
    if (!step) return std::unexpected(step.error());
    out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(step->produced));
    if (step->status == DecompressStatus::Finished) return out;
  }
}

using testing::bytes_of;

TEST(Rar3Decoder, EmptyMemberFinishesWithoutReading) {
  Rar3Decoder decoder(0, false);
  std::vector<std::uint8_t> junk = {0xFF, 0xFF}, buf(8);
  ASSERT_TRUE(decoder.decompress(junk, buf).has_value());
  auto step = decoder.finish(buf);
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(*step, (DecompressProgress{0, 0, DecompressStatus::Finished}));
}

TEST(Rar3Decoder, LiteralsMatchesAndRepeats) {
  Rar3Writer w;
  w.lz_header();
  w.literals("abc");
  w.near_match(6, 3);   // abcabc
  w.short_match(0, 1);  // distance 2: "bc"
  w.symbol(258);        // the last match again
  w.repeat(1, 3);       // old distance 1 (3): "cbc"
  auto in = w.take();
  Rar3Decoder decoder(16, false);
  EXPECT_EQ(run(decoder, in), bytes_of("abcabcabcbcbccbc"));
}

TEST(Rar3Decoder, FirstRepeatCopiesTheFreshWindow) {
  Rar3Writer w;
  w.lz_header();
  w.repeat(0, 4);
  auto in = w.take();
  Rar3Decoder decoder(4, false);
  EXPECT_EQ(run(decoder, in), std::vector<std::uint8_t>(4, 0));
}

// A distance just short of the window, early in the member, reads the bytes just ahead of the
// ones it writes.
TEST(Rar3Decoder, DistanceJustShortOfTheWindowReadsAhead) {
  Rar3Writer w;
  w.lz_header();
  w.literals("ab");
  w.far_match_of_10(16383, 14);  // 4,194,303
  auto in = w.take();
  Rar3Decoder decoder(12, false);
  std::vector<std::uint8_t> expected = bytes_of("ab");
  expected.resize(12, 0);
  EXPECT_EQ(run(decoder, in), expected);
}

TEST(Rar3Decoder, LastMatchBeforeAnyMatchIsCorrupt) {
  Rar3Writer w;
  w.lz_header();
  w.symbol(258);
  auto in = w.take();
  Rar3Decoder decoder(4, false);
  EXPECT_EQ(run(decoder, in).error(), DecompressError::Corrupt);
  std::vector<std::uint8_t> buf(4);
  EXPECT_EQ(decoder.finish(buf).error(), DecompressError::Corrupt);
}

TEST(Rar3Decoder, MatchIsCutAtTheExpectedSize) {
  Rar3Writer w;
  w.lz_header();
  w.literal('q');
  w.near_match(10, 1);
  auto in = w.take();
  Rar3Decoder decoder(5, false);
  EXPECT_EQ(run(decoder, in), bytes_of("qqqqq"));
}

TEST(Rar3Decoder, NonSolidMemberEndingEarlyDeliversWhatItHas) {
  Rar3Writer w;
  w.lz_header();
  w.literals("partial");
  auto in = w.take();
  Rar3Decoder decoder(100, false);
  EXPECT_EQ(run(decoder, in), bytes_of("partial"));
}

TEST(Rar3Decoder, SolidMemberEndingEarlyIsUnexpectedEnd) {
  Rar3Writer w;
  w.lz_header();
  w.literals("ab");
  w.end_of_member(false);
  auto in = w.take();
  Rar3Decoder decoder(10, true);
  EXPECT_EQ(run(decoder, in).error(), DecompressError::UnexpectedEnd);
}

TEST(Rar3Decoder, SolidGroupKeepsWindowAndTables) {
  Rar3Writer w;
  w.lz_header();
  w.literals("first");
  w.end_of_member(false);  // the next member goes on with these tables
  auto first = w.take();
  w.near_match(5, 4);  // no header: reuses the tables, copies across the member boundary
  w.end_of_member(true);
  auto second = w.take();
  w.lz_header();
  w.literals("3rd");
  w.end_of_member(false);
  auto third = w.take();

  Rar3Decoder decoder(5, true);
  EXPECT_EQ(run(decoder, first), bytes_of("first"));
  ASSERT_TRUE(decoder.start_member(5));
  EXPECT_EQ(run(decoder, second), bytes_of("irsti"));
  ASSERT_TRUE(decoder.start_member(3));
  EXPECT_EQ(run(decoder, third), bytes_of("3rd"));
}

TEST(Rar3Decoder, StartMemberNeedsAFinishedSolidDecoder) {
  Rar3Decoder plain(4, false);
  EXPECT_FALSE(plain.start_member(4));
  Rar3Decoder solid(4, true);
  EXPECT_FALSE(solid.start_member(4));  // still gathering
}

TEST(Rar3Decoder, UnknownSizeStopsAtItsLimit) {
  Rar3Writer w;
  w.lz_header();
  w.literal('x');
  for (int i = 0; i < 3000; ++i) w.near_match(10, 1);
  auto in = w.take();
  Rar3Decoder decoder(kUnknownSize, false);
  decoder.set_unknown_size_limit(16 * 1024);
  EXPECT_EQ(run(decoder, in).error(), DecompressError::OutputLimitExceeded);

  Rar3Decoder roomy(kUnknownSize, false);
  auto out = run(roomy, in);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->size(), 1u + 3000 * 10);
}

TEST(Rar3Decoder, PpmHeaderChecks) {
  struct Case {
    const char* what;
    std::uint32_t flags;  // the 7 bits after the PPM bit
    DecompressError error;
  };
  const Case cases[] = {
      {"reset with order code 0", 0x20, DecompressError::Corrupt},
      {"continuing a model that does not exist", 0x05, DecompressError::Corrupt},
  };
  for (const auto& c : cases) {
    BitWriter w;
    w.put(1, 1);
    w.put(c.flags, 7);
    w.put(0, 8);
    for (int i = 0; i < 8; ++i) w.put(0, 8);
    Rar3Decoder decoder(10, false);
    EXPECT_EQ(run(decoder, w.bytes()).error(), c.error) << c.what;
  }
}

TEST(Rar3Decoder, AllZeroLengthsFailAtTheFirstSymbol) {
  BitWriter w;
  w.put(0, 1);
  w.put(0, 1);
  for (int i = 0; i < 20; ++i) w.put(i == 18 || i == 19 ? 1 : 0, 4);  // codes for runs of zeros
  CanonicalCode level([] {
    std::vector<std::uint8_t> l(20, 0);
    l[18] = l[19] = 1;
    return l;
  }());
  for (int i = 0; i < 3; ++i) {  // 3 x 138 zeros cover all 404 lengths
    level.put(w, 19);
    w.put(127, 7);
  }
  w.put(0, 16);
  Rar3Decoder decoder(4, false);
  EXPECT_EQ(run(decoder, w.bytes()).error(), DecompressError::InvalidHuffmanTree);
}

TEST(Rar3Filters, NumberEncodings) {
  struct Case {
    std::vector<std::pair<std::uint32_t, unsigned>> fields;
    std::uint32_t value;
  };
  const Case cases[] = {
      {{{0, 2}, {9, 4}}, 9},
      {{{1, 2}, {0x40, 8}}, 64},
      {{{1, 2}, {0x0F, 8}, {3, 4}}, 0xFFFFFFF3u},
      {{{2, 2}, {0xBEEF, 16}}, 0xBEEF},
      {{{3, 2}, {0xDEADBEEF, 32}}, 0xDEADBEEFu},
  };
  for (const auto& c : cases) {
    BitWriter w;
    for (auto [v, n] : c.fields) w.put(v, n);
    Rar3BitReader reader(w.bytes());
    EXPECT_EQ(read_filter_number(reader).value(), c.value);
  }
}

TEST(Rar3Filters, UnknownProgramsAreRefused) {
  auto state = Rar3State::create().value();
  // A new filter: number 1 (N - 1 = 0 = the table's size), start 0, a 3-byte program.
  auto record = [](std::vector<std::uint8_t> program) {
    BitWriter w;
    w.put(0, 2);
    w.put(1, 4);  // N = 1
    w.put(0, 2);
    w.put(0, 4);  // start 0
    w.put(0, 2);
    w.put(static_cast<std::uint32_t>(program.size()), 4);
    for (auto b : program) w.put(b, 8);
    return w.bytes();
  };
  EXPECT_EQ(state.add_filter(0x80, record({0x03, 0x01, 0x02})).error(),
            DecompressError::Unsupported);
  EXPECT_EQ(state.add_filter(0x80, record({0x07, 0x01, 0x02})).error(), DecompressError::Corrupt);
  // An index past the table's end.
  BitWriter w;
  w.put(0, 2);
  w.put(5, 4);
  EXPECT_EQ(state.add_filter(0x80, w.bytes()).error(), DecompressError::Corrupt);
}

}  // namespace
}  // namespace arcflux
