/*
 * Calls the two stream callbacks directly on a 100-byte cursor, without opening an FFmpeg input.
 * The tests check the returned values together with the cursor's position, since a refused call
 * must leave the position where it was.
 */
#include "rk-media/memory_io.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "rk-media/ffmpeg.h"
#include "rk-media/interrupt_state.h"

namespace rk::media {
namespace {

AvioCursor cursor_over(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  // Each byte equals its own index (modulo 256), so a value read back tells which position it came
  // from.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), 0};
}

TEST(MemoryIo, ReadsCopyFromThePositionAndEndWithEof) {
  AvioCursor cursor = cursor_over(100);
  cursor.position = 95;
  std::uint8_t buffer[10] = {};
  // Only 5 bytes remain after position 95, so the read is short, and the next one reports the end.
  EXPECT_EQ(ff_read_packet(&cursor, buffer, 10), 5);
  EXPECT_EQ(buffer[0], 95);
  EXPECT_EQ(buffer[4], 99);
  EXPECT_EQ(cursor.position, 100u);
  EXPECT_EQ(ff_read_packet(&cursor, buffer, 10), AVERROR_EOF);
  EXPECT_EQ(ff_read_packet(&cursor, nullptr, 10), -22);
  EXPECT_EQ(ff_read_packet(&cursor, buffer, 0), -22);
}

TEST(MemoryIo, SeeksWithinTheBytesOnly) {
  AvioCursor cursor = cursor_over(100);
  cursor.position = 40;
  // The cases share one cursor and run in order: each starts from the position the previous one
  // left, so {-10, SEEK_CUR} goes from 100 to 90. Reordering them changes the expected answers.
  const struct {
    std::int64_t offset;
    int whence;
    std::int64_t answer;
    std::uint64_t position;
  } cases[] = {
      {0, AVSEEK_SIZE, 100, 40},                 // the length; the position stays
      {0, AVSEEK_SIZE | AVSEEK_FORCE, 100, 40},  //
      {0, SEEK_END, 100, 100},                   // the length itself is allowed
      {1, SEEK_END, -22, 100},                   // one past it is not
      {-10, SEEK_CUR, 90, 90},                   //
      {-91, SEEK_CUR, -22, 90},                  // before the start
      {5, SEEK_SET | AVSEEK_FORCE, 5, 5},        //
      {INT64_MAX, SEEK_END, -22, 5},             // overflow
      {0, 7, -22, 5},                            // unknown whence
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ff_seek(&cursor, c.offset, c.whence), c.answer) << c.offset << " " << c.whence;
    EXPECT_EQ(cursor.position, c.position) << c.offset << " " << c.whence;
  }
}

TEST(MemoryIo, ReadsAnswerTheInputsCancelFlag) {
  std::atomic<bool> cancel{false};
  InterruptState interrupt(&cancel);
  AvioCursor cursor = cursor_over(100);
  cursor.interrupt = &interrupt;
  std::uint8_t buffer[10] = {};
  EXPECT_EQ(ff_read_packet(&cursor, buffer, 10), 10);
  cancel = true;
  EXPECT_EQ(ff_read_packet(&cursor, buffer, 10), AVERROR_EXIT);
  // The refused read has not moved the cursor past the first 10 bytes.
  EXPECT_EQ(cursor.position, 10u);
}

}  // namespace
}  // namespace rk::media
