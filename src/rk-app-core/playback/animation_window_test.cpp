// AppCore playing animated GIFs too large to hold whole (giflib's encoder makes them: one-pixel
// images over a large screen, every frame of which is a whole-screen composite), through the real
// decode pool, the real animation worker and the frame tick on an injected clock: what the
// playing animation holds, counted from the frames the core keeps, and that it still plays
// through, loops and steps.

#include <gtest/gtest.h>

#include <thread>

#include "rk-app-core/playback/animation_fixtures.h"
#include "rk-decode/gif_test_fixtures.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::fixture_dir;
using testing::RenderOp;
using testing::ShowingCore;
using testing::tick_until;
using testing::wake_of;
namespace fs = std::filesystem;

constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;

// What a buffer of pixels holds in memory: whole huge pages from 2 MiB on.
std::uint64_t footprint(std::uint64_t bytes) {
  return bytes >= kHugePage ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
}

std::uint64_t frames_held(const rk::decode::Animation& anim) {
  std::uint64_t bytes = 0;
  for (const auto& frame : anim.frames) bytes += footprint(frame.pixels.size());
  return bytes;
}

// Frames on their way from a window's worker, in bytes of frames of the animation's size.
std::uint64_t on_their_way(const rk::decode::Animation& anim,
                           const std::optional<FrameWindow>& window) {
  return window ? window->in_flight() * footprint(std::uint64_t{anim.width} * anim.height * 4) : 0;
}

// What the animation being played holds: the pixels of every frame the core keeps, prepared or
// playing, the frames on their way to it, and beside them what making and showing frames takes
// (the composing canvas of `canvas_side` squared and the area it puts back, the frame on the GPU
// and the copy that carries it there).
std::uint64_t held_by_animation(const AppCore& core, std::uint32_t canvas_side) {
  std::uint64_t bytes = 0;
  std::uint32_t width = 0, height = 0;
  if (core.prepared_animation) {
    const auto& anim = core.prepared_animation->anim;
    bytes += frames_held(anim) + on_their_way(anim, core.prepared_animation->window);
    width = anim.width, height = anim.height;
  }
  if (core.animation) {
    const auto& anim = core.animation->anim;
    bytes += frames_held(anim) + on_their_way(anim, core.animation->window);
    width = anim.width, height = anim.height;
  }
  if (width == 0) return bytes;
  return bytes + 2 * footprint(std::uint64_t{canvas_side} * canvas_side * 4) +
         2 * footprint(std::uint64_t{width} * height * 4);
}

fs::path write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  rk::decode::testing::write_bytes(path, bytes);
  return path;
}

// Plays on the injected clock: each pass ticks at the animation's next wake, or, while the frame
// due is still on its way from the worker, a millisecond later after a real pause.
template <typename Done>
void play_until(ShowingCore& showing, Done done) {
  AppCore& core = showing.rig.core;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the animation stopped playing";
    const auto wake = wake_of(core.shell_requests);
    if (wake && *wake > core.frame_time) {
      showing.tick_at(*wake);
    } else {
      std::this_thread::sleep_for(1ms);
      showing.tick_at(core.frame_time + 1ms);
    }
  }
}

class TenThousandDots : public ::testing::TestWithParam<ViewScaleMode> {};

// 4096 x 4096 and 10,000 frames of one pixel at 10 ms: 230 KB that held 2.9 GB.
TEST_P(TenThousandDots, ThePlayingGifHoldsNoMoreThanTheAnimationLimit) {
  const fs::path gif = write_file(fixture_dir("dots") / "dots.gif",
                                  rk::decode::testing::scattered_dots_gif(4096, 10'000));
  ShowingCore showing({gif});
  AppCore& core = showing.rig.core;
  core.view.scale_mode = GetParam();
  std::uint64_t peak = 0;
  const auto sample = [&] { peak = std::max(peak, held_by_animation(core, 4096)); };

  core.play_pause_action();
  tick_until(core, [&] {
    sample();
    return core.animation.has_value() && core.animation_shown_at.has_value();
  });
  ASSERT_TRUE(core.animation->window) << "played whole";
  const std::size_t uploads = showing.rig.host->count(RenderOp::UploadImage);
  play_until(showing, [&] {
    sample();
    return core.animation->index >= 12 && core.animation_shown_at.has_value();
  });
  EXPECT_EQ(showing.rig.host->count(RenderOp::UploadImage), uploads + 12);
  EXPECT_EQ(core.animation->anim.frames.size(), rk::decode::kMaxAnimationFrames);
  EXPECT_LE(peak, rk::decode::kMaxAnimationBytes) << peak / (1 << 20) << " MiB";
}

INSTANTIATE_TEST_SUITE_P(ScaleModes, TenThousandDots,
                         ::testing::Values(ViewScaleMode::Fit, ViewScaleMode::Original),
                         [](const auto& info) {
                           return info.param == ViewScaleMode::Fit ? "Fit" : "Original";
                         });

// The frame an upload shows, by the colour its top-left pixel has.
int frame_shown(const testing::RenderCall& call) {
  for (int i = 0; i < 256; ++i) {
    const GifColorType c = rk::decode::testing::counted_frame_colour(i);
    if (testing::rgb(call) == std::array<std::uint8_t, 3>{c.Red, c.Green, c.Blue}) return i;
  }
  return -1;
}

std::vector<int> frames_shown(const testing::RecordingRenderHost& host, std::size_t from) {
  std::vector<int> shown;
  const auto calls = host.calls_of(RenderOp::UploadImage);
  for (std::size_t i = from; i < calls.size(); ++i) shown.push_back(frame_shown(calls[i]));
  return shown;
}

// Steps one frame and waits until that frame is up.
int step(ShowingCore& showing, std::int32_t by) {
  AppCore& core = showing.rig.core;
  const std::size_t before = showing.rig.host->count(RenderOp::UploadImage);
  core.frame_step_action(by);
  tick_until(core, [&] { return core.animation_shown_at.has_value(); });
  if (showing.rig.host->count(RenderOp::UploadImage) != before + 1) return -1;
  return frame_shown(*showing.rig.host->last(RenderOp::UploadImage));
}

TEST(WindowedAnimation, PlaysThroughLoopsAndStepsBothWays) {
  // 100 frames of 2048 x 2048 at their own size: 1.6 GB whole, past the limit; each frame's
  // number is in its top-left pixel. It plays twice.
  const fs::path gif = write_file(fixture_dir("counted") / "counted.gif",
                                  rk::decode::testing::counted_frames_gif(2048, 100, 2, 2));
  ShowingCore showing({gif});
  AppCore& core = showing.rig.core;
  core.view.scale_mode = ViewScaleMode::Original;
  std::uint64_t peak = 0;
  const auto sample = [&] { peak = std::max(peak, held_by_animation(core, 2048)); };

  // A step back before anything is decoded shows the last frame, paused.
  const std::size_t first = showing.rig.host->count(RenderOp::UploadImage);
  core.frame_step_action(-1);
  tick_until(core, [&] {
    sample();
    return core.animation.has_value() && core.animation_shown_at.has_value();
  });
  ASSERT_TRUE(core.animation->window) << "played whole";
  EXPECT_FALSE(core.animation->playing);
  EXPECT_EQ(frames_shown(*showing.rig.host, first), std::vector<int>{99});

  // Played from there: the last frame again, then both loops through.
  core.play_pause_action();
  play_until(showing, [&] {
    sample();
    return core.animation->finished && core.animation_shown_at.has_value();
  });
  std::vector<int> expected = {99, 99};
  for (int loop = 0; loop < 2; ++loop) {
    for (int i = 0; i < 100; ++i) expected.push_back(i);
  }
  EXPECT_EQ(frames_shown(*showing.rig.host, first), expected);
  EXPECT_EQ(core.animation->index, 99u);

  // Back past the frames kept behind, and forward again over the end to the first.
  for (int i = 98; i >= 86; --i) EXPECT_EQ(step(showing, -1), i);
  for (int i = 87; i <= 99; ++i) EXPECT_EQ(step(showing, 1), i);
  EXPECT_EQ(step(showing, 1), 0);
  EXPECT_EQ(step(showing, -1), 99);
  sample();

  // It holds a window of frames, never all of them.
  EXPECT_LE(peak, kAnimationWindowBytes + 2 * footprint(2048u * 2048 * 4) * 2);
  EXPECT_LE(peak, rk::decode::kMaxAnimationBytes);
}

}  // namespace
}  // namespace rk::app
