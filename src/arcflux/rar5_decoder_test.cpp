/*
 * Builds RAR 5 blocks bit by bit with a small encoder and checks the decoder's output or error for
 * them. A test opens a block, writes symbols, closes it into bytes and feeds these through run,
 * which drains the decoder until it finishes or fails. Tests that care about single steps call
 * decompress and finish themselves. The last tests put the decoder behind DecoderReader, with an
 * in-memory source that can be told to fail.
 */
#include "arcflux/rar5_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "arcflux/decoder_reader.h"
#include "arcflux/rar_test_encoder.h"
#include "arcflux/test_streams.h"

namespace arcflux {
namespace {

using testing::BitWriter;
using testing::CanonicalCode;
using testing::uniform;

// Writes RAR 5 blocks with fixed tables: every main symbol 9 bits, distance slots 6, low
// distances 4, length slots 6.
class Rar5Writer {
 public:
  Rar5Writer()
      : main_(uniform(306, 9)), dist_(uniform(64, 6)), low_(uniform(16, 4)), len_(uniform(44, 6)) {}

  // Call this before writing symbols, since it discards the bits of the previous block. Without
  // tables the decoder must reuse the earlier ones, which works because the writer's codes never
  // change.
  void begin_block(bool tables) {
    w_ = BitWriter();
    tables_ = tables;
    if (!tables) return;
    for (int i = 0; i < 20; ++i) w_.put(5, 4);  // level alphabet: 20 codes of 5 bits
    CanonicalCode level(uniform(20, 5));
    // Each code length is written as the level symbol of the same value, one by one, without run
    // symbols.
    auto put_lengths = [&](std::size_t n, unsigned length) {
      for (std::size_t i = 0; i < n; ++i) level.put(w_, length);
    };
    // The decoder reads the 430 lengths as one list, so the order main, distance, low distance,
    // length slot is part of the format.
    put_lengths(306, 9);
    put_lengths(64, 6);
    put_lengths(16, 4);
    put_lengths(44, 6);
  }
  void literal(std::uint8_t byte) { main_.put(w_, byte); }
  void literals(std::string_view text) {
    for (char c : text) literal(static_cast<std::uint8_t>(c));
  }
  // A new match; length is the decoded length (the distance bonus is taken off here).
  void match(std::uint32_t length, std::uint64_t distance) {
    // The decoder adds one to the length for each of these limits the distance exceeds. For
    // match(4, 131072) the first two apply, so length 2 is written. The reduced length must still
    // be at least 2, or length_slot wraps around.
    if (distance > 0x100) --length;
    if (distance > 0x2000) --length;
    if (distance > 0x40000) --length;
    // The 44 length slots fill main symbols 262 to 305, the end of the 306-symbol alphabet. The
    // extra length bits must come before the distance.
    main_.put(w_, 262 + length_slot(length));
    put_length_extra(length);
    put_distance(distance);
  }
  // Repeats both the length and the distance of the last match, so no further bits follow.
  void repeat_last() { main_.put(w_, 257); }
  // The start counts from the output position where the filter is declared, not from the start of
  // the stream. The channel count is written for delta filters alone, less one, so 5 bits hold 1
  // to 32.
  void filter(std::uint32_t start, std::uint32_t length, unsigned kind, unsigned channels = 1) {
    main_.put(w_, 256);
    put_filter_number(start);
    put_filter_number(length);
    w_.put(kind, 3);
    if (kind == 0) w_.put(channels - 1, 5);
  }
  std::vector<std::uint8_t> end_block(bool last) {
    std::vector<std::uint8_t> body = w_.bytes();
    // Number of used bits in the last body byte, 1 to 8; a remainder of 0 means the byte is full.
    // The header stores it less one to fit 3 bits.
    unsigned valid = static_cast<unsigned>(w_.bit_count() % 8);
    if (valid == 0) valid = 8;
    std::vector<std::uint8_t> size;
    // Least significant byte first, in as few bytes as possible but at least one: a body of 300
    // bytes gives 0x2C, 0x01.
    for (std::size_t n = body.size(); n > 0 || size.empty(); n >>= 8)
      size.push_back(static_cast<std::uint8_t>(n));
    // A last block with tables, one size byte and a full final body byte gets 0x07 | 0x40 | 0x80 =
    // 0xC7.
    std::uint8_t flags = static_cast<std::uint8_t>((valid - 1) | ((size.size() - 1) << 3) |
                                                   (last ? 0x40 : 0) | (tables_ ? 0x80 : 0));
    // Chosen so that flags, check byte and size bytes XOR to 0x5A together; the body is not
    // covered.
    std::uint8_t check = 0x5A ^ flags;
    for (auto b : size) check ^= b;
    std::vector<std::uint8_t> block;
    block.reserve(2 + size.size() + body.size());
    block.push_back(flags);
    block.push_back(check);
    for (auto b : size) block.push_back(b);
    for (auto b : body) block.push_back(b);
    return block;
  }

 private:
  // Lengths 2 to 9 have a slot of their own; later slots cover 1 << b lengths each. Length 100
  // gives l = 98, which lies in slot 22 (base 96, b = 4). The largest length that fits is 4097: l
  // = 4095 in slot 43, base 3584 plus 511.
  static unsigned length_slot(std::uint32_t length) {
    std::uint32_t l = length - 2;
    if (l < 8) return l;
    for (unsigned s = 8; s < 44; ++s) {
      unsigned b = s / 4 - 1;
      std::uint32_t base = (4 + s % 4) << b;
      if (l >= base && l < base + (1u << b)) return s;
    }
    return 43;
  }
  // Writes the offset within the slot: for length 100 that is 98 - 96 = 2 in 4 bits.
  void put_length_extra(std::uint32_t length) {
    unsigned s = length_slot(length);
    if (s < 8) return;
    unsigned b = s / 4 - 1;
    w_.put(length - 2 - ((4 + s % 4) << b), b);
  }
  void put_distance(std::uint64_t distance) {
    if (distance <= 4) {
      dist_.put(w_, static_cast<unsigned>(distance - 1));
      return;
    }
    for (unsigned d = 4; d < 64; ++d) {
      // Each pair of slots shares a bit count b, and the odd slot starts half a power of two
      // later. Distance 131072 falls in slot 33: b = 15, base 98305, extra 32767.
      unsigned b = d / 2 - 1;
      std::uint64_t base = (std::uint64_t{2 + (d & 1)} << b) + 1;
      if (distance < base || distance >= base + (std::uint64_t{1} << b)) continue;
      dist_.put(w_, d);
      std::uint64_t extra = distance - base;
      // From 4 extra bits on, the lowest four go through the low distance code and the rest are
      // written raw before it. Extra 32767 with b = 15 becomes 2047 in 11 bits, then low symbol
      // 15.
      if (b <= 3) {
        w_.put(static_cast<std::uint32_t>(extra), b);
      } else {
        w_.put(static_cast<std::uint32_t>(extra >> 4), b - 4);
        low_.put(w_, static_cast<unsigned>(extra & 15));
      }
      return;
    }
  }
  // Two bits hold the byte count less one, then the bytes follow, lowest first: 1000 is written as
  // count 2, 0xE8, 0x03.
  void put_filter_number(std::uint32_t value) {
    unsigned bytes = value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
    w_.put(bytes - 1, 2);
    for (unsigned i = 0; i < bytes; ++i) w_.put((value >> (8 * i)) & 0xFF, 8);
  }

  BitWriter w_;
  bool tables_ = false;
  CanonicalCode main_, dist_, low_, len_;
};

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Feeds input in one chunk, then finishes; the bytes or the first error.
std::expected<std::vector<std::uint8_t>, DecompressError> run(Rar5Decoder& decoder,
                                                              std::span<const std::uint8_t> input,
                                                              std::size_t out_size = 1000) {
  std::vector<std::uint8_t> out, buf(out_size);
  // The decoder may consume nothing while it still hands out output, so the same input is offered
  // again until it is taken.
  while (!input.empty()) {
    auto step = decoder.decompress(input, buf);
    if (!step) return std::unexpected(step.error());
    out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(step->produced));
    input = input.subspan(step->consumed);
    // No progress in either direction means the decoder wants no more input, as after its expected
    // size; without this the loop would not end.
    if (step->consumed == 0 && step->produced == 0) break;
  }
  // Output larger than buf takes several calls. The loop relies on finish reporting an error for
  // an incomplete stream rather than returning without progress.
  for (;;) {
    auto step = decoder.finish(buf);
    if (!step) return std::unexpected(step.error());
    out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(step->produced));
    if (step->status == DecompressStatus::Finished) return out;
  }
}

// Dictionary size 0 selects the smallest window, 128 KiB, on which the distance tests rely.
Rar5Decoder make(std::uint64_t expected, std::uint64_t dictionary = 0) {
  return std::move(Rar5Decoder::create(dictionary, expected).value());
}

using testing::bytes_of;

TEST(Rar5Decoder, WindowIsAPowerOfTwoWithinLimits) {
  EXPECT_EQ(Rar5Decoder::window_size_for(0), 128u * 1024);
  EXPECT_EQ(Rar5Decoder::window_size_for(1), 128u * 1024);
  EXPECT_EQ(Rar5Decoder::window_size_for(3u << 20), 4u << 20);
  EXPECT_EQ(Rar5Decoder::window_size_for(std::uint64_t{2} << 30), std::uint64_t{1} << 30);
}

// With an expected size of 0 the stream is complete without even a block header.
TEST(Rar5Decoder, EmptyStreamFinishesAtOnce) {
  auto decoder = make(0);
  std::vector<std::uint8_t> buf(16);
  auto step = decoder.finish(buf);
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(*step, (DecompressProgress{0, 0, DecompressStatus::Finished}));
}

TEST(Rar5Decoder, UnknownSizeEndsAtTheLastBlock) {
  Rar5Writer w;
  w.begin_block(true);
  w.literals("hello, world");
  auto decoder = make(kUnknownSize);
  EXPECT_EQ(run(decoder, w.end_block(true)), bytes_of("hello, world"));
}

// The second block has no tables and starts with a repeat, so tables, last length and last
// distance must all survive the block boundary. The output is 4 + 8 + 8 + 1 = 21 bytes.
TEST(Rar5Decoder, MatchesRepeatsAndTablesAcrossBlocks) {
  Rar5Writer w;
  w.begin_block(true);
  w.literals("abcd");
  w.match(8, 4);  // abcdabcd
  auto first = w.end_block(false);
  w.begin_block(false);
  w.repeat_last();  // 8 more at distance 4
  w.literals("!");
  auto decoder = make(21);
  EXPECT_EQ(run(decoder, concat({first, w.end_block(true)})), bytes_of("abcdabcdabcdabcdabcd!"));
}

TEST(Rar5Decoder, StopsAtExpectedSizeInsideAMatch) {
  Rar5Writer w;
  w.begin_block(true);
  w.literals("xy");
  // Only 8 of the 100 bytes fit after the two literals.
  w.match(100, 2);
  w.literals("tail that is ignored");
  auto block = w.end_block(true);
  auto decoder = make(10);
  EXPECT_EQ(run(decoder, block), bytes_of("xyxyxyxyxy"));
  std::vector<std::uint8_t> buf(8);
  // A finished decoder leaves further input unconsumed instead of failing.
  auto later = decoder.decompress(block, buf);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->consumed, 0u);
}

// The window size itself is the largest valid distance, even before anything has been written; one
// more is an error.
TEST(Rar5Decoder, DistanceUpToTheWindowSize) {
  const std::uint64_t window = 128 * 1024;
  for (std::uint64_t distance : {window, window + 1}) {
    Rar5Writer w;
    w.begin_block(true);
    w.match(4, distance);
    auto decoder = make(4);
    auto out = run(decoder, w.end_block(true));
    if (distance == window) {
      EXPECT_EQ(out, std::vector<std::uint8_t>(4, 0));  // the window's initial zeros
    } else {
      EXPECT_EQ(out.error(), DecompressError::InvalidDistance);
    }
  }
}

// A distance just short of the window, early in the stream, reads the bytes just ahead of the
// ones it writes (the window's initial zeros and the literals after them).
TEST(Rar5Decoder, DistanceJustShortOfTheWindowReadsAhead) {
  const std::uint64_t window = 128 * 1024;
  Rar5Writer w;
  w.begin_block(true);
  w.literals("ab");
  // The match writes from window index 2 and reads from 2 - 131071 modulo 131072 = 3. Each byte
  // must be read before the copy overwrites it one step later, so the result stays zero.
  w.match(10, window - 1);
  auto decoder = make(12);
  EXPECT_EQ(run(decoder, w.end_block(true)),
            concat({bytes_of("ab"), std::vector<std::uint8_t>(10, 0)}));
}

TEST(Rar5Decoder, RepeatBeforeAnyMatchIsCorrupt) {
  Rar5Writer w;
  w.begin_block(true);
  w.repeat_last();
  auto decoder = make(4);
  EXPECT_EQ(run(decoder, w.end_block(true)).error(), DecompressError::Corrupt);
}

TEST(Rar5Decoder, BlockHeaderChecks) {
  Rar5Writer w;
  w.begin_block(true);
  w.literals("ok");
  auto good = w.end_block(true);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> input;
    DecompressError error;
  };
  auto bad_check = good;
  bad_check[1] ^= 0x01;
  // The check byte is correct here, so the zero size itself must be what is refused.
  auto zero_size = std::vector<std::uint8_t>{0x87, 0x5A ^ 0x87, 0};
  // Bits 3 and 4 of 0x18 announce four size bytes, and the two bytes given are enough to refuse
  // the block.
  auto size_field_3 = std::vector<std::uint8_t>{0x18, 0x00};
  Rar5Writer no_tables;
  no_tables.begin_block(false);
  no_tables.literal('a');
  Case cases[] = {
      {"check byte off by one bit", bad_check, DecompressError::BadHeader},
      {"body size 0", zero_size, DecompressError::Corrupt},
      {"four size bytes", size_field_3, DecompressError::Corrupt},
      {"first block without tables", no_tables.end_block(true), DecompressError::Corrupt},
  };
  for (const auto& c : cases) {
    auto decoder = make(2);
    EXPECT_EQ(run(decoder, c.input).error(), c.error) << c.what;
    std::vector<std::uint8_t> buf(4);
    // Whatever the first error was, a failed decoder answers later calls with Corrupt.
    EXPECT_EQ(decoder.finish(buf).error(), DecompressError::Corrupt) << c.what << " (after)";
  }
}

TEST(Rar5Decoder, CutStreamWaitsThenEndsUnexpectedly) {
  Rar5Writer w;
  w.begin_block(true);
  w.literals("some text that never arrives whole");
  auto block = w.end_block(true);
  block.erase(block.end() - 3, block.end());
  auto decoder = make(34);
  std::vector<std::uint8_t> buf(64);
  auto step = decoder.decompress(block, buf);
  ASSERT_TRUE(step.has_value());
  // The input is taken, but nothing is decoded before the whole body is there, although the first
  // literals have arrived.
  EXPECT_EQ(*step, (DecompressProgress{block.size(), 0, DecompressStatus::More}));
  EXPECT_EQ(decoder.finish(buf).error(), DecompressError::UnexpectedEnd);
  EXPECT_EQ(decoder.decompress({}, buf).error(), DecompressError::Corrupt);
}

TEST(Rar5Decoder, DeltaFilterIsAppliedBeforeDelivery) {
  Rar5Writer w;
  w.begin_block(true);
  w.filter(0, 6, 0, 2);
  // Each byte is subtracted from the previous output of its channel, starting at 0 and modulo 256.
  // Channel 0 gives 255, 253, 250 and channel 1 gives 255, 254, 253, which are then interleaved.
  for (std::uint8_t b : {1, 2, 3, 1, 1, 1}) w.literal(b);
  auto decoder = make(6);
  // Channel 0 takes positions 0, 2, 4 from bytes 1, 2, 3; channel 1 positions 1, 3, 5.
  EXPECT_EQ(run(decoder, w.end_block(true)),
            (std::vector<std::uint8_t>{255, 255, 253, 254, 250, 253}));
}

// The operand 0x10 sits at offset 1 of its member, so it becomes 0x10 - 1 = 0x0F. Counted from the
// stream start, the second one would sit at offset 9 and give 0x07.
TEST(Rar5Decoder, E8OffsetsCountFromTheMemberWhereTheFilterStarts) {
  // The same call instruction decodes the same way at the start of each member.
  auto call_block = [](Rar5Writer& w, bool tables) {
    w.begin_block(tables);
    w.filter(0, 8, 1);
    for (std::uint8_t b : {0xE8, 0x10, 0x00, 0x00, 0x00, 0x90, 0x90, 0x90}) w.literal(b);
  };
  Rar5Writer w;
  call_block(w, true);
  // Both blocks carry the last-block flag; with a known size of 16 decoding goes on past the
  // first, and its tables stay in use.
  auto first = w.end_block(true);
  call_block(w, false);
  auto second = w.end_block(true);
  auto decoder = make(16);
  decoder.add_member_start(0);
  decoder.add_member_start(8);
  decoder.add_member_start(8);
  auto out = run(decoder, concat({first, second}));
  ASSERT_TRUE(out.has_value());
  std::vector<std::uint8_t> member(out->begin(), out->begin() + 8);
  EXPECT_EQ(member, (std::vector<std::uint8_t>{0xE8, 0x0F, 0, 0, 0, 0x90, 0x90, 0x90}));
  EXPECT_EQ(std::vector<std::uint8_t>(out->begin() + 8, out->end()), member);
}

// Once the first filter has run, output has passed the start of the second, which can then never
// apply. The decoder holds the rest back and the stream ends incomplete.
TEST(Rar5Decoder, TwoFiltersAtOneStartNeverComplete) {
  Rar5Writer w;
  w.begin_block(true);
  w.filter(0, 4, 0, 1);
  w.filter(0, 4, 0, 1);
  w.literals("abcdefgh");
  auto decoder = make(8);
  EXPECT_EQ(run(decoder, w.end_block(true)).error(), DecompressError::UnexpectedEnd);
}

TEST(Rar5Decoder, ArmFilterIsRefusedWhenDue) {
  Rar5Writer w;
  w.begin_block(true);
  w.literals("ab");
  // Declared after two bytes, so it covers output positions 2 to 5.
  w.filter(0, 4, 3);
  w.literals("cdef");
  auto decoder = make(6);
  EXPECT_EQ(run(decoder, w.end_block(true)).error(), DecompressError::Unsupported);
}

TEST(Rar5Decoder, HugeExpansionStaysWithinTheReadyLimit) {
  // 20 MB from a few kilobytes: the block pauses while the caller has output waiting.
  Rar5Writer w;
  w.begin_block(true);
  w.literal('z');
  for (int i = 0; i < 5000; ++i) w.match(4097, 1);
  const std::uint64_t total = 1 + 5000ull * 4097;
  auto decoder = make(kUnknownSize);
  auto block = w.end_block(true);
  std::vector<std::uint8_t> buf(65536);
  std::uint64_t produced = 0;
  std::size_t most = 0;
  std::span<const std::uint8_t> in(block);
  bool finished = false;
  while (!finished) {
    auto step = in.empty() ? decoder.finish(buf) : decoder.decompress(in, buf);
    ASSERT_TRUE(step.has_value());
    in = in.subspan(step->consumed);
    for (std::size_t i = 0; i < step->produced; ++i) ASSERT_EQ(buf[i], 'z');
    produced += step->produced;
    // Counts staged bytes as well as ready ones, hence the bound below has some room above
    // kReadyLimit.
    most = std::max(most, decoder.pending_output());
    finished = step->status == DecompressStatus::Finished;
  }
  EXPECT_EQ(produced, total);
  EXPECT_LE(most, Rar5Decoder::kReadyLimit + 2 * 65536);
}

TEST(Rar5Decoder, FilterFloodIsCorrupt) {
  Rar5Writer w;
  w.begin_block(true);
  // Declares one filter more than the limit; with no output, none becomes due and frees its place.
  for (std::size_t i = 0; i <= Rar5Decoder::kMaxPendingFilters; ++i) w.filter(1000, 4, 0, 1);
  auto decoder = make(kUnknownSize);
  EXPECT_EQ(run(decoder, w.end_block(true)).error(), DecompressError::Corrupt);
}

// In-memory source for DecoderReader: returns 0 at the end of data, or error 42 on every read when
// fail is set.
struct VectorSource {
  std::vector<std::uint8_t> data;
  std::size_t pos = 0;
  bool fail = false;
  std::expected<std::size_t, int> read(std::span<std::uint8_t> buf) {
    if (fail) return std::unexpected(42);
    std::size_t n = std::min(buf.size(), data.size() - pos);
    std::copy_n(data.begin() + std::ptrdiff_t(pos), n, buf.begin());
    pos += n;
    return n;
  }
};

// The source position proves that an empty read does not touch the source; its bytes are no valid
// block header.
TEST(DecoderReader, EmptyBufferReadsNothing) {
  DecoderReader reader(make(4), VectorSource{{1, 2, 3}});
  EXPECT_EQ(reader.read({}).value(), 0u);
  EXPECT_EQ(reader.source().pos, 0u);
}

// The 4-byte buffer forces several reads for six bytes, and reading after the end keeps returning
// 0.
TEST(DecoderReader, ReadsTheStreamThenZero) {
  Rar5Writer w;
  w.begin_block(true);
  w.literals("reader");
  DecoderReader reader(make(6), VectorSource{w.end_block(true)});
  std::vector<std::uint8_t> buf(4), out;
  for (;;) {
    auto n = reader.read(buf);
    ASSERT_TRUE(n.has_value());
    if (*n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(*n));
  }
  EXPECT_EQ(out, bytes_of("reader"));
  EXPECT_EQ(reader.read(buf).value(), 0u);
}

// A cut stream must surface as a decoder error, not as a 0 that looks like a normal end.
TEST(DecoderReader, ShortInputIsUnexpectedEnd) {
  Rar5Writer w;
  w.begin_block(true);
  w.literals("reader");
  auto block = w.end_block(true);
  block.pop_back();
  DecoderReader reader(make(6), VectorSource{block});
  std::vector<std::uint8_t> buf(16);
  auto n = reader.read(buf);
  ASSERT_FALSE(n.has_value());
  ASSERT_NE(n.error().decompress_error(), nullptr);
  EXPECT_EQ(*n.error().decompress_error(), DecompressError::UnexpectedEnd);
}

TEST(DecoderReader, InnerErrorsPassThrough) {
  DecoderReader reader(make(6), VectorSource{{}, 0, true});
  std::vector<std::uint8_t> buf(16);
  auto n = reader.read(buf);
  ASSERT_FALSE(n.has_value());
  ASSERT_NE(n.error().inner_error(), nullptr);
  EXPECT_EQ(*n.error().inner_error(), 42);
}

}  // namespace
}  // namespace arcflux
