/*
 * Runs the zstd frame reader over whole streams, made by the zstd command-line tool or put
 * together byte by byte, and compares what comes out with the expected data and error. Most tests
 * go through one helper that reads until the clean end or the first error and keeps the bytes
 * delivered before it. That way a test can check both how much arrived and how the stream ended.
 * The last test covers the pushback queue without any zstd data.
 */
#include "rk-archive/zstd_frame_reader.h"

#include <gtest/gtest.h>

#include "rk-archive/archive_test_support.h"
#include "rk-archive/source_terms.h"

namespace rk::archive {
namespace {

using testing::MemoryReader;
using testing::quote;
using testing::read_all;
using testing::run;
using testing::TestTree;
using testing::text_bytes;
using testing::write_all;

// Everything the reader delivers, and the error that stopped it (if any).
struct Drained {
  Bytes bytes;
  std::optional<IoError> error;
};

// The loop relies on read returning 0 only at the clean end, since chunk is never empty. With
// 7000-byte chunks, 300,000 bytes take at least 43 calls, so output has to carry over correctly
// from one read to the next. It returns at the first error because a reader must not be used after
// one.
Drained drain(Bytes stream) {
  MemoryReader source(std::move(stream));
  ZstdFrameReader reader(source);
  Drained out;
  Bytes chunk(7000);
  for (;;) {
    auto n = reader.read(chunk);
    if (!n) {
      out.error = n.error();
      return out;
    }
    if (*n == 0) return out;
    out.bytes.insert(out.bytes.end(), chunk.begin(), chunk.begin() + *n);
  }
}

Bytes zstd_of(const TestTree& tree, const Bytes& data, const std::string& flags = "") {
  write_all(tree / "in", data);
  // The zstd tool does not silently overwrite an existing output file, so a second call with the
  // same tree needs the old one gone.
  std::filesystem::remove(tree / "in.zst");
  EXPECT_TRUE(run("zstd -q " + flags + " " + quote(tree / "in") + " -o " + quote(tree / "in.zst")));
  return read_all(tree / "in.zst");
}

// The magic number 0x184D2A50 and the declared length are both little-endian. The declared length
// is separate from the payload so that a frame can claim more than it holds: skippable(100, 10)
// ends 90 bytes early.
Bytes skippable(std::uint32_t declared, std::size_t payload) {
  Bytes frame = {0x50, 0x2A, 0x4D, 0x18};
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(declared >> (8 * i)));
  frame.resize(frame.size() + payload, 0xAB);
  return frame;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ZstdFrameReader, EmptyFileIsAnEmptyStream) {
  const Drained d = drain({});
  EXPECT_FALSE(d.error);
  EXPECT_TRUE(d.bytes.empty());
}

TEST(ZstdFrameReader, ReadsFramesOneAfterTheOtherAndSkipsSkippableFrames) {
  TestTree tree;
  const Bytes a = text_bytes(300'000, 1);
  const Bytes b = testing::random_bytes(70'000, 2);
  // This frame carries a content checksum, the tool's default, while the next has none, so the
  // reader must decide for each frame whether four more bytes belong to it.
  const Bytes za = zstd_of(tree, a, "-19 --long=20");
  const Bytes zb = zstd_of(tree, b, "--no-check");
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  // Skippable frames stand before, between and after the data frames, one with an empty payload.
  // The last one must lead to a clean end.
  const Drained d = drain(join({skippable(5, 5), za, skippable(0, 0), zb, skippable(3, 3)}));
  ASSERT_FALSE(d.error) << d.error->text();
  EXPECT_EQ(d.bytes, both);
}

TEST(ZstdFrameReader, SkippableFrameRunningPastTheEnd) {
  const Drained d = drain(skippable(100, 10));
  ASSERT_TRUE(d.error);
  EXPECT_EQ(d.error->kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(d.error->text(), "truncated zstd skippable frame");
}

TEST(ZstdFrameReader, RefusesWindowsAbove100MiBFromTheHeader) {
  // Single segment with a 4-byte content size.
  auto single = [](std::uint32_t content) {
    // 0xA0 is 1010 0000 in binary: the top bits 10 choose the 4-byte content size and the next bit
    // marks a single segment, so no window descriptor follows.
    Bytes h = {0x28, 0xB5, 0x2F, 0xFD, 0xA0};
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(content >> (8 * i)));
    return h;
  };
  // A window descriptor: exponent and mantissa.
  auto windowed = [](unsigned exponent, unsigned mantissa) {
    // The window is 2^(10 + exponent) * (1 + mantissa / 8) bytes: exponent 16 gives 64 MiB, and
    // mantissa 4 adds half of that for 96 MiB.
    return Bytes{0x28, 0xB5, 0x2F,
                 0xFD, 0x00, static_cast<std::uint8_t>((exponent << 3) | mantissa)};
  };
  struct Case {
    Bytes header;
    bool refused;
  };
  // The first two cases sit on both sides of the limit: exactly 100 MiB is still accepted, one
  // byte more is not.
  const Case cases[] = {
      {single(104'857'600), false},
      {single(104'857'601), true},
      {windowed(16, 4), false},  // 96 MiB
      {windowed(16, 5), true},   // 104 MiB
  };
  for (const Case& c : cases) {
    const Drained d = drain(c.header);
    ASSERT_TRUE(d.error);  // none of them has blocks: refused, or else cut short
    EXPECT_EQ(d.error->kind(), c.refused ? IoErrorKind::InvalidData : IoErrorKind::UnexpectedEof);
    EXPECT_EQ(d.error->text() == "zstd window too large", c.refused) << d.error->text();
  }
}

TEST(ZstdFrameReader, ChecksumMismatchIsReportedAfterTheData) {
  TestTree tree;
  const Bytes data = text_bytes(50'000, 3);
  Bytes z = zstd_of(tree, data, "--check");
  // The frame ends with its checksum, so changing the last byte leaves the blocks intact and they
  // still decode to the full data.
  z.back() ^= 0x01;
  const Drained d = drain(z);
  EXPECT_EQ(d.bytes, data);
  ASSERT_TRUE(d.error);
  EXPECT_EQ(d.error->text(), "zstd frame checksum mismatch");
}

// Garbage after a frame is damage; a frame the file ends inside is cut short, as the other
// decoders say it (the tar listings keep what was read before a cut).
TEST(ZstdFrameReader, GarbageIsInvalidDataAndACutFrameIsCutShort) {
  TestTree tree;
  const Bytes data = text_bytes(50'000, 4);
  const Bytes z = zstd_of(tree, data);
  const Drained garbage = drain(join({z, Bytes{1, 2, 3, 4, 5, 6, 7, 8}}));
  EXPECT_EQ(garbage.bytes, data);
  ASSERT_TRUE(garbage.error);
  EXPECT_EQ(garbage.error->kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(garbage.error->text(), "Unknown frame descriptor");

  const Drained cut =
      drain(Bytes(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2)));
  ASSERT_TRUE(cut.error);
  EXPECT_EQ(cut.error->kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(cut.error->text(), "zstd frame is cut short");
}

TEST(ZstdFrameReader, ASourceFailingInsideAFrameIsInvalidData) {
  TestTree tree;
  const Bytes frame = zstd_of(tree, text_bytes(400'000, 3));
  // Offset 0 fails before a frame has begun; the middle of the file lies inside the frame's
  // blocks.
  for (const std::size_t fail_at : {std::size_t{0}, frame.size() / 2}) {
    SCOPED_TRACE(fail_at);
    testing::FailingReader source(frame, fail_at);
    ZstdFrameReader reader(source);
    Bytes chunk(65'536);
    std::optional<IoError> error;
    while (!error) {
      auto n = reader.read(chunk);
      if (!n) error = n.error();
      // A read of 0 would mean a clean end, and without this check the loop would never stop.
      ASSERT_TRUE(!n || *n != 0);
    }
    if (fail_at == 0) {
      EXPECT_TRUE(error->os_code());  // looking for a frame: the source's own error
    } else {
      EXPECT_EQ(error->kind(), IoErrorKind::InvalidData) << error->text();
      EXPECT_TRUE(error->text().starts_with("zstd frame could not be read: ")) << error->text();
    }
  }
}

TEST(PushbackQueue, ExactReadsTakeQueuedBytesFirst) {
  PushbackQueue queue;
  queue.push(1);
  queue.push(2);
  MemoryReader source(Bytes{3, 4, 5});
  Bytes out(4);
  ASSERT_TRUE(read_exact_through_pushback(queue, source, out));
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
  // Only the byte 5 is left in the source, so a request for two runs short.
  Bytes more(2);
  auto short_read = read_exact_through_pushback(queue, source, more);
  ASSERT_FALSE(short_read);
  EXPECT_EQ(short_read.error().kind(), IoErrorKind::UnexpectedEof);
  EXPECT_EQ(short_read.error().text(), "failed to fill whole buffer");
}

}  // namespace
}  // namespace rk::archive
