/*
 * Streams generated clips and checks the order, count, sizes and times of the chunks. motion_clip
 * makes a clip of a given frame count and size, and stream_all gathers one whole run into a
 * vector, so the tests can index chunks: the header at 0, frames from 1 and the closing chunk
 * last.
 */
#include "rk-media/live_photo_motion.h"

#include <gtest/gtest.h>

#include "rk-media/video_clip_fixtures.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The cancel flag stays false, so a run ends only by the clip's end, a limit or a failure. The
// sink runs inside the call, so the vector is complete on return.
std::vector<VideoChunk> stream_all(const fs::path& clip, std::uint32_t max_side) {
  std::atomic<bool> cancel{false};
  std::vector<VideoChunk> chunks;
  stream_live_photo_motion(clip, max_side, cancel,
                           [&](VideoChunk chunk) { chunks.push_back(std::move(chunk)); });
  return chunks;
}

fs::path motion_clip(int frames, int width = 64, int height = 48) {
  // The name carries the frame count and size, so that different clips do not share a file.
  auto clip = make_clip(fmt::format("motion-{}-{}x{}.mov", frames, width, height),
                        test_picture(width, height, 30, frames / 30.0) + " " + kQuickH264);
  // Does not stop the test; after a failure the caller gets an empty path.
  EXPECT_TRUE(clip);
  return clip.value_or(fs::path());
}

TEST(LivePhotoMotion, HeaderFramesThenDone) {
  const auto chunks = stream_all(motion_clip(10), 1440);
  // One header, ten frames and one done.
  ASSERT_EQ(chunks.size(), 12u);
  const auto& header = std::get<MotionHeader>(chunks.front());
  EXPECT_EQ(header.format_label, "Live Photo");
  EXPECT_EQ(header.width, 64u);
  EXPECT_EQ(header.height, 48u);
  for (std::size_t i = 1; i <= 10; ++i) {
    const auto& frame = std::get<MotionFrame>(chunks[i]);
    EXPECT_EQ(frame.width, 64u);
    EXPECT_EQ(frame.pixels.size(), 64u * 48 * 4);
    // Whole 100-ns units cannot express a thirtieth of a second exactly: 333,333 of them fall 33
    // ns short, which the tolerance allows.
    EXPECT_NEAR(static_cast<double>(frame.duration.count()), 33'333'333.0, 100.0) << i;
  }
  const auto& done = std::get<MotionDone>(chunks.back());
  EXPECT_EQ(done.loop_count, 1u);
  EXPECT_FALSE(done.truncated);
}

TEST(LivePhotoMotion, NineHundredFramesStopAtSixHundred) {
  const auto chunks = stream_all(motion_clip(900), 1440);
  ASSERT_EQ(chunks.size(), 1u + 600u + 1u);
  // Index 0 is the header, so 600 is the last frame allowed.
  EXPECT_TRUE(std::holds_alternative<MotionFrame>(chunks[600]));
  EXPECT_TRUE(std::get<MotionDone>(chunks.back()).truncated);
}

TEST(LivePhotoMotion, FramesFitTheLongestSide) {
  const fs::path clip = motion_clip(1, 1920, 1080);
  const auto fitted = stream_all(clip, 1440);
  EXPECT_EQ(std::get<MotionHeader>(fitted[0]).width, 1440u);
  // 1440 / 1920 is 0.75, and 1080 x 0.75 is 810.
  EXPECT_EQ(std::get<MotionHeader>(fitted[0]).height, 810u);
  const auto tiny = stream_all(clip, 0);  // taken as 1
  EXPECT_EQ(std::get<MotionHeader>(tiny[0]).width, 1u);
  // One RGBA pixel.
  EXPECT_EQ(std::get<MotionFrame>(tiny[1]).pixels.size(), 4u);
}

TEST(LivePhotoMotion, CancelledBeforeTheCallSendsNothing) {
  std::atomic<bool> cancel{true};
  int calls = 0;
  stream_live_photo_motion(motion_clip(10), 1440, cancel, [&](VideoChunk) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(LivePhotoMotion, FailuresAreTheOnlyChunk) {
  const auto garbage = stream_all(garbage_mp4(), 1440);
  ASSERT_EQ(garbage.size(), 1u);
  EXPECT_EQ(std::get<MotionFailed>(garbage[0]).message,
            "FFmpeg: Invalid data found when processing input (0xBEBBB1B7)");
  const auto missing = stream_all(clip_dir() / "no-such.mov", 1440);
  ASSERT_EQ(missing.size(), 1u);
  // The code is -2, the negated ENOENT, shown as unsigned 32 bits.
  EXPECT_EQ(std::get<MotionFailed>(missing[0]).message,
            "FFmpeg: No such file or directory (0xFFFFFFFE)");
}

// Two parts of different sizes back to back: the second part's frames end the stream.
TEST(LivePhotoMotion, SizeChangeMidStreamFails) {
  const fs::path joined = clip_dir() / "motion-joined.ts";
  write_bytes(joined, sizes_back_to_back(64, 48, 32, 24, 30, 0.2));
  const auto chunks = stream_all(joined, 1440);
  // 0.2 s at 30 fps gives the 6 frames of the first part. Both sizes are within 1440, so fitting
  // does not make them equal.
  ASSERT_EQ(chunks.size(), 1u + 6u + 1u);
  EXPECT_EQ(std::get<MotionFailed>(chunks.back()).message,
            "Live Photo motion frame size changed mid-stream");
}

TEST(LivePhotoMotion, FrameDurationsAreClamped) {
  // 5,000 units are 0.5 ms, raised to the lower bound; the 30,000,000 below are 3 s, cut to the
  // upper one.
  EXPECT_EQ(motion_frame_duration(5'000), milliseconds(1));
  EXPECT_EQ(motion_frame_duration(30'000'000), milliseconds(2'000));
  EXPECT_EQ(motion_frame_duration(333'333), nanoseconds(33'333'300));
  EXPECT_EQ(motion_frame_duration(INT64_MAX), milliseconds(2'000));
}

}  // namespace
}  // namespace rk::media
