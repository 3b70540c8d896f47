/*
 * Builds short clips with FFmpeg and runs the poster search, the scaling and the replay on them,
 * then checks times, sizes, pixels and error texts. Most clips are black followed by a sharp
 * pattern, so the length of the black part decides which branch of the search must answer. Times
 * are compared in 100-ns units, as PosterInfo holds them. The last test needs no video: it feeds
 * hand-made RGBA8 buffers straight to the scoring functions.
 */
#include "rk-media/poster_frames.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rk-media/poster_score.h"
#include "rk-media/video_clip_fixtures.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;

// `black` seconds of black, then `pattern` seconds of a sharp test picture, at 10 fps with a key
// frame every second.
fs::path black_then_pattern(double black, double pattern) {
  // Both lengths go into the name, so clips of different lengths do not share a file name.
  auto clip = make_clip(
      fmt::format("black{}-pattern{}.mp4", black, pattern),
      fmt::format("-f lavfi -i color=c=black:s=320x240:r=10:d={} -f lavfi -i "
                  "testsrc2=s=320x240:r=10:d={} -filter_complex '[0][1]concat=n=2:v=1:a=0' ",
                  black, pattern) +
          kQuickH264 + " -g 10");
  // ASSERT_TRUE returns without a value and so cannot stand in a function that returns a path; the
  // failure is recorded and an empty path handed on.
  EXPECT_TRUE(clip);
  return clip.value_or(fs::path());
}

// Half the generated clips' 320x240 in both directions, so a fitted image fills the box exactly
// and its size can be checked as 160x120.
constexpr FrameSize kBox{160, 120};
constexpr FrameSize kPreviewBox{512, 512};
constexpr std::int64_t kSecond = 10'000'000;  // in 100-ns units

// The sizes are compared first, which keeps memcmp within both buffers.
bool same_pixels(const rk::decode::DecodedImage& a, const rk::decode::DecodedImage& b) {
  return a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size() &&
         std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()) == 0;
}

TEST(PosterFrames, FirstGoodFrameAfterABlackOpening) {
  std::atomic<bool> cancel{false};
  const auto poster = extract_poster(black_then_pattern(2, 3), kBox, false, cancel);
  ASSERT_TRUE(poster) << poster.error();
  // A frame lasts 0.1 s at 10 fps, so the window from 2 s to 2.1 s admits the first pattern frame
  // and at most the one after it.
  EXPECT_GE(poster->info.time, 2 * kSecond);
  EXPECT_LE(poster->info.time, 2 * kSecond + kSecond / 10);
  EXPECT_EQ(poster->image.width, 160u);
  EXPECT_EQ(poster->image.height, 120u);
  EXPECT_EQ(poster->image.full_width, 320u);
  EXPECT_EQ(poster->image.format_label, "H.264");
  EXPECT_EQ(poster->info.video_width, 320u);
  EXPECT_FALSE(poster->info.flag);
}

TEST(PosterFrames, ReplayGivesTheSamePixels) {
  std::atomic<bool> cancel{false};
  const fs::path clip = black_then_pattern(2, 3);
  auto found = extract_poster(clip, kBox, true, cancel);
  ASSERT_TRUE(found) << found.error();
  // Copied before the frame is moved into scale_poster, because the replay below needs its start
  // and time.
  const PosterInfo info = found->info;
  const auto searched = scale_poster(std::move(*found), kBox, kPreviewBox, true, true);
  ASSERT_TRUE(searched) << searched.error();
  // The same clip is read from disk and from memory; both must land on the frame the search chose.
  for (const MediaSource& source : {MediaSource(clip), memory_copy(clip)}) {
    const auto replayed =
        replay_poster_frame(source, info.start, info.time, kBox, kPreviewBox, true, cancel);
    ASSERT_TRUE(replayed) << replayed.error();
    EXPECT_EQ(replayed->info, info);
    EXPECT_TRUE(same_pixels(replayed->display, searched->display));
    // native is optional, so both are checked before they are dereferenced.
    ASSERT_TRUE(replayed->native && searched->native);
    EXPECT_TRUE(same_pixels(*replayed->native, *searched->native));
    EXPECT_EQ(replayed->native->width, 320u);
    EXPECT_EQ(replayed->preview.width, 320u);  // the preview box never enlarges
  }
}

TEST(PosterFrames, BrightSharpFirstFrameAtTimeZero) {
  std::atomic<bool> cancel{false};
  const auto poster = extract_poster(h264_aac_mp4(), kBox, false, cancel);
  ASSERT_TRUE(poster) << poster.error();
  EXPECT_EQ(poster->info.time, 0);
}

TEST(PosterFrames, ShortDarkVideoGivesTheBestOfItsOpening) {
  std::atomic<bool> cancel{false};
  // The pattern starts at 4.5 s, while 30 frames at 10 fps reach only 2.9 s. The frames seen are
  // therefore all black, and the search must still return the best of them instead of failing.
  const auto poster = extract_poster(black_then_pattern(4.5, 0.5), kBox, false, cancel);
  ASSERT_TRUE(poster) << poster.error();
  EXPECT_LT(poster->info.time, 3 * kSecond);  // the first 30 frames; no later points under 10 s
}

TEST(PosterFrames, LongDarkOpeningTriesALaterPoint) {
  std::atomic<bool> cancel{false};
  // 14 s: half of it is 7 s, the first later point (8 s) is taken at 7 s, where the pattern is.
  const auto poster = extract_poster(black_then_pattern(7, 7), kBox, false, cancel);
  ASSERT_TRUE(poster) << poster.error();
  EXPECT_GE(poster->info.time, 7 * kSecond);
  EXPECT_LT(poster->info.time, 7 * kSecond + kSecond / 2);
}

TEST(PosterFrames, QuarterTurnedVideoReportsItsDisplaySize) {
  std::atomic<bool> cancel{false};
  // Without a box the image keeps the display size, here 240x320 after the quarter turn.
  const auto poster = extract_poster(rotated_mp4(), std::nullopt, false, cancel);
  ASSERT_TRUE(poster) << poster.error();
  EXPECT_EQ(poster->info.video_width, 240u);
  EXPECT_EQ(poster->info.video_height, 320u);
  EXPECT_EQ(poster->image.width, 240u);
}

TEST(PosterFrames, CancelAndFailuresInTheirWords) {
  // Set before the calls, so both stop at their first look at the flag. The search and the replay
  // report it in different words.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(extract_poster(black_then_pattern(2, 3), kBox, false, cancel).error(),
            "poster walk cancelled");
  EXPECT_EQ(
      replay_poster_frame(black_then_pattern(2, 3), 0, 0, kBox, kPreviewBox, false, cancel).error(),
      "cancelled");
  cancel = false;
  EXPECT_EQ(extract_poster(garbage_mp4(), kBox, false, cancel).error(),
            "corrupt image: this video container is not supported by FFmpeg");
  // The clip lasts 5 s, so no frame can lie near a target of 60 s.
  const auto past_the_end = replay_poster_frame(black_then_pattern(2, 3), 0, 60 * kSecond, kBox,
                                                kPreviewBox, false, cancel);
  ASSERT_FALSE(past_the_end);
  EXPECT_EQ(past_the_end.error(), "replay missed the chosen frame");
}

TEST(PosterScore, BrightnessAndSharpnessRules) {
  std::vector<std::uint8_t> black(320 * 240 * 4, 0);
  // Only alpha is set. Luma leaves alpha out, so the mean stays 0 and the score is exactly 0.
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  const PosterScore dark = score_poster_frame(black, 320, 240);
  EXPECT_FALSE(dark.good);
  EXPECT_FLOAT_EQ(dark.score, 0.0f);

  std::vector<std::uint8_t> stripes(320 * 240 * 4, 255);
  for (std::size_t p = 0; p < 320 * 240; ++p) {
    // Stripes are 10 pixels wide. In the 256-column proxy edge_sharpness steps 8 columns, which is
    // 10 source pixels, so each compared pair lies on opposite stripes: 215 / 255, about 0.84, far
    // above 0.03.
    const bool dark_column = (p % 320) / 10 % 2 == 0;
    for (int c = 0; c < 3; ++c) stripes[p * 4 + c] = dark_column ? 20 : 235;
  }
  EXPECT_TRUE(score_poster_frame(stripes, 320, 240).good);

  // Three columns are too narrow to measure sharpness: never good, scored on the rest.
  std::vector<std::uint8_t> narrow(3 * 2 * 4, 200);
  EXPECT_FLOAT_EQ(edge_sharpness(poster_proxy(narrow, 3, 2)), 0.0f);
  // A grey of 200 gives a mean of about 0.78, so the frame passes the brightness test and is
  // refused for sharpness alone.
  EXPECT_FALSE(score_poster_frame(narrow, 3, 2).good);
  EXPECT_EQ(poster_proxy(stripes, 320, 240).width, 256u);
  EXPECT_EQ(poster_proxy(stripes, 320, 240).rgba.size(), 256u * 192 * 4);
  EXPECT_FALSE(score_poster_frame({}, 0, 0).good);
}

}  // namespace
}  // namespace rk::media
