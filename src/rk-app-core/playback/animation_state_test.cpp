#include "rk-app-core/playback/animation_state.h"

#include <gtest/gtest.h>

#include "rk-media/live_photo_motion.h"
#include "rk-media/media_test_clips.h"

namespace rk::app {
namespace {

using Instant = std::chrono::steady_clock::time_point;
namespace fs = std::filesystem;

// Three 8 x 8 frames, 100 ms each, from ImageMagick, whose looping extension holds `loops`
// (ImageMagick writes its -loop value less one there; 0 is endless).
rk::decode::Animation gif_with_loops(int loops) {
  const fs::path path = rk::media::testing::clip_dir() / fmt::format("three-{}.gif", loops);
  const std::string command = fmt::format(
      "convert -delay 10 -loop {} -size 8x8 xc:red xc:lime xc:blue '{}'", loops == 0 ? 0 : loops + 1,
      path.string());
  EXPECT_EQ(std::system(command.c_str()), 0);
  const auto bytes = rk::media::testing::read_bytes(path);
  std::atomic<bool> cancel{false};
  auto decoded = rk::decode::decode_animation(bytes, std::nullopt, cancel);
  EXPECT_TRUE(decoded && *decoded);
  return decoded && *decoded ? std::move(**decoded) : rk::decode::Animation{};
}

// Runs the clock tick by tick (1 ms apart) from `start` for `span`, noting each frame shown.
struct Player {
  std::vector<std::uint64_t> shown{};
  std::optional<Instant> shown_at{};
  std::optional<Instant> still_returns_at{};
  Instant now{};

  void run(AnimationState& state, std::chrono::milliseconds span) {
    const Instant end = now + span;
    for (; now < end; now += 1ms) {
      const AnimationTick tick = advance_animation(state, shown_at, now);
      if (tick.show) {
        shown.push_back(state.index);
        shown_at = now;
      }
      if (tick.still_returns_at && !still_returns_at) still_returns_at = tick.still_returns_at;
    }
  }
};

TEST(AnimationClock, GifWithLoopCountTwoPlaysItsFramesTwiceThenStops) {
  rk::decode::Animation anim = gif_with_loops(2);
  ASSERT_EQ(anim.frames.size(), 3u);
  ASSERT_EQ(anim.loop_count, 2u);
  EXPECT_EQ(anim.frames[0].delay, 100ms);
  AnimationState state = install_animation(std::move(anim), true, 0);
  Player player{.shown = {0}, .shown_at = Instant{} + 1s, .now = Instant{} + 1s};
  player.run(state, 2000ms);
  EXPECT_EQ(player.shown, (std::vector<std::uint64_t>{0, 1, 2, 0, 1, 2}));
  EXPECT_TRUE(state.finished);
  EXPECT_EQ(state.index, 2u);
  EXPECT_FALSE(player.still_returns_at);  // only a Live Photo gives way to its still
  // The frames changed 100 ms apart.
  restart_animation(state);
  EXPECT_EQ(advance_animation(state, player.now, player.now).wake, player.now + 100ms);
}

TEST(AnimationClock, LoopCountZeroNeverFinishesAndOneFrameNeverAdvances) {
  rk::decode::Animation anim = gif_with_loops(0);
  ASSERT_EQ(anim.loop_count, 0u);
  AnimationState state = install_animation(std::move(anim), true, 0);
  Player player{.shown_at = Instant{}, .now = Instant{}};
  player.run(state, 3050ms);
  EXPECT_EQ(player.shown.size(), 30u);
  EXPECT_FALSE(state.finished);

  rk::decode::Animation single = gif_with_loops(1);
  single.frames.resize(1);
  AnimationState still = install_animation(std::move(single), true, 0);
  const Instant t = Instant{} + 5s;
  const AnimationTick tick = advance_animation(still, t - 1s, t);
  EXPECT_FALSE(tick.show);
  EXPECT_EQ(tick.wake, t - 1s + 100ms);  // still asks for its next tick while playing
}

TEST(AnimationClock, StepsWrapBothWaysAndPause) {
  AnimationState state = install_animation(gif_with_loops(1), true, -1);
  EXPECT_EQ(state.index, 2u);  // frame_prev on a fresh animation: the last frame, paused
  EXPECT_FALSE(state.playing);
  step_animation(state, 1);
  EXPECT_EQ(state.index, 0u);
  step_animation(state, -1);
  EXPECT_EQ(state.index, 2u);
  EXPECT_FALSE(advance_animation(state, Instant{}, Instant{} + 1s).wake);  // paused: no tick
}

TEST(AutostartAnimation, DecodesTwoHundredFiftyMillisecondsAfterThePresent) {
  const Instant shown = Instant{} + 10s;
  EXPECT_EQ(autostart_wait(shown, shown), shown + 250ms);
  EXPECT_EQ(autostart_wait(shown, shown + 249ms), shown + 250ms);
  EXPECT_EQ(autostart_wait(shown, shown + 250ms), std::nullopt);
  EXPECT_EQ(autostart_wait(std::nullopt, shown), std::nullopt);  // presentation time unknown
}

TEST(LivePhotoClock, WaitsForStreamedFramesThenTheStillReturns450MsAfterTheEnd) {
  // A real motion clip: 12 frames at 30 fps, streamed as a Live Photo's motion is.
  auto clip = rk::media::testing::make_clip(
      "motion.mov", rk::media::testing::test_picture(160, 120, 30, 0.4) + " " +
                        rk::media::testing::kQuickH264);
  ASSERT_TRUE(clip);
  std::vector<rk::decode::AnimationFrame> frames;
  std::optional<rk::media::MotionHeader> header;
  std::optional<rk::media::MotionDone> done;
  std::atomic<bool> cancel{false};
  rk::media::stream_live_photo_motion(*clip, 1440, cancel, [&](rk::media::VideoChunk chunk) {
    if (auto* h = std::get_if<rk::media::MotionHeader>(&chunk)) header = *h;
    if (auto* f = std::get_if<rk::media::MotionFrame>(&chunk)) {
      frames.push_back({std::move(f->pixels), f->duration, f->width, f->height});
    }
    if (auto* d = std::get_if<rk::media::MotionDone>(&chunk)) done = *d;
  });
  ASSERT_TRUE(header);
  ASSERT_TRUE(done);
  ASSERT_EQ(frames.size(), 12u);

  // Playback begins with the first 4 frames while the rest are still on their way.
  rk::decode::Animation first;
  first.width = header->width;
  first.height = header->height;
  for (int i = 0; i < 4; ++i) first.frames.push_back(std::move(frames[i]));
  AnimationState state = begin_live_photo(std::move(first));
  Player player{.shown = {0}, .shown_at = Instant{}, .now = Instant{}};
  player.run(state, 500ms);
  // It reached frame 3 and waits there: no wrap, no loop counted.
  EXPECT_EQ(player.shown, (std::vector<std::uint64_t>{0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
  EXPECT_EQ(state.index, 3u);
  EXPECT_EQ(state.loops_done, 0u);
  EXPECT_FALSE(state.finished);

  // The rest arrive, then the end: it plays to its last frame and finishes.
  for (std::size_t i = 4; i < frames.size(); ++i) state.anim.frames.push_back(std::move(frames[i]));
  complete_live_photo(state, done->loop_count);
  EXPECT_FALSE(state.finished);
  player.shown.clear();
  player.run(state, 1000ms);
  EXPECT_EQ(player.shown, (std::vector<std::uint64_t>{4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_TRUE(state.finished);
  ASSERT_TRUE(player.still_returns_at);
  // The last frame went on screen at shown_at; the clock noticed the finish there and the still
  // comes back 450 ms later.
  EXPECT_EQ(*player.still_returns_at, *player.shown_at + 450ms);
}

}  // namespace
}  // namespace rk::app
