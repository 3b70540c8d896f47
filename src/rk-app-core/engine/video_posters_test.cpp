/*
 * Runs select_poster against a real clip made by the ffmpeg command line, and against items that
 * cannot be read or decoded. The first test feeds the chosen frame of one selection into the next
 * as its hint, so its later checks depend on the first call. The second compares whole error
 * texts.
 */
#include "rk-app-core/engine/video_posters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/engine/test_item_source.h"

namespace rk::app {
namespace {

using testing::TestItemSource;

class VideoPosters : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_ = folder_ / "clip.mp4";
    // One second of black, then one second of a test pattern, at 10 frames a second and 320x240.
    // The black start gives the search frames to pass over, and -g 10 allows at most ten frames
    // from one keyframe to the next. Needs an ffmpeg with libx264 on the path.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=320x240:r=10:d=1 -f lavfi "
        "-i testsrc2=s=320x240:r=10:d=1 -filter_complex '[0][1]concat=n=2:v=1:a=0' -c:v libx264 "
        "-preset ultrafast -pix_fmt yuv420p -g 10 '" +
        clip_.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the ffmpeg command line";
  }
  testing::TestFolder folder_;
  std::filesystem::path clip_;
  const std::atomic<bool> not_cancelled_{false};
};

TEST_F(VideoPosters, SelectionFillsThePayloadAndItsHintReplays) {
  const TestItemSource source({{"clip.mp4", {}, clip_, false}});
  const auto first =
      select_poster(source, 0, DecodeTarget::box(160, 160), true, std::nullopt, not_cancelled_);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->poster && first->thumbnail);
  EXPECT_FALSE(first->full);  // a search decodes at the box's size: no full-size frame
  // 320x240 in a 160x160 box is halved to 160x120.
  EXPECT_EQ(first->poster->width, 160u);
  EXPECT_EQ(first->thumbnail->width, 160u);     // from the poster; the 512 box never enlarges
  EXPECT_GE(first->chosen.second, 10'000'000);  // after the black second
  // The hint replays the same frame at full size, kept when it is needed now.
  const auto needed =
      select_poster(source, 0, DecodeTarget::box(160, 160), true, first->chosen, not_cancelled_);
  ASSERT_TRUE(needed) << needed.error();
  EXPECT_EQ(needed->chosen, first->chosen);
  ASSERT_TRUE(needed->full);
  EXPECT_EQ(needed->full->width, 320u);
  EXPECT_EQ(needed->poster->width, 160u);
  // The same hint without the need: full is left out, while the poster must match the needed one
  // pixel for pixel.
  const auto speculative =
      select_poster(source, 0, DecodeTarget::box(160, 160), false, first->chosen, not_cancelled_);
  ASSERT_TRUE(speculative);
  EXPECT_FALSE(speculative->full);
  EXPECT_EQ(speculative->poster->pixels, needed->poster->pixels);
}

TEST_F(VideoPosters, FailuresInTheirWords) {
  // Neither item has a path, so both go through read_shared: the first fails there, the second
  // yields three bytes that no container format matches.
  const TestItemSource source({{"gone.mp4", {}, {}, true}, {"junk.mp4", {1, 2, 3}, {}, false}});
  EXPECT_EQ(
      select_poster(source, 0, DecodeTarget::full(), true, std::nullopt, not_cancelled_).error(),
      "read failed: disk on fire");
  EXPECT_EQ(
      select_poster(source, 1, DecodeTarget::full(), true, std::nullopt, not_cancelled_).error(),
      "corrupt image: this video container is not supported by FFmpeg");
  // The flag is set before the call, so the replay meets it at once.
  const std::atomic<bool> cancelled{true};
  const TestItemSource real({{"clip.mp4", {}, clip_, false}});
  // A cancelled replay is the answer; no fresh search follows.
  EXPECT_EQ(select_poster(real, 0, DecodeTarget::full(), true, PosterHint{0, 0}, cancelled).error(),
            "cancelled");
}

}  // namespace
}  // namespace rk::app
