// Held zoom and pan keys on an injected clock: the glide rates, the 0.1 s cap of a late frame,
// the pan limits, opposite keys cancelling, and Left / Right seeking a fitting video instead of
// panning it.
#include "rk-app-core/commands/held_keys.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rk-app-core/commands/commands_test_support.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::CommandRig;
using testing::kSixtyHertz;
using testing::tick_at;

TEST(HeldKeyGlides, Rates) {
  struct Case {
    Duration held, frame;
    double zoom_rate;  // natural-log units a second
    double pan_speed;  // pixels a second
  };
  const Case cases[] = {
      {0s, 100ms, 0.09, 85.0},       {700ms, 100ms, 1.38 * 0.25 + 0.09, 1715.0 * 0.25 + 85.0},
      {1400ms, 100ms, 1.47, 1800.0}, {10s, 100ms, 1.47, 1800.0},
      {10s, 2s, 1.47, 1800.0},  // a late frame counts as 0.1 s
  };
  for (const Case& c : cases) {
    const double frame = std::min(std::chrono::duration<double>(c.frame).count(), 0.1);
    EXPECT_NEAR(std::log(zoom_glide_factor(c.held, c.frame, 1)), c.zoom_rate * frame, 1e-5)
        << c.held.count();
    EXPECT_NEAR(std::log(zoom_glide_factor(c.held, c.frame, -1)), -c.zoom_rate * frame, 1e-5);
    EXPECT_NEAR(pan_glide_distance(c.held, c.frame), c.pan_speed * frame, 1e-3) << c.held.count();
  }
}

// Item 0 shown in Original (4000 x 3000 in 1000 x 1000: room to pan both ways).
struct HeldRig : CommandRig {
  HeldRig() {
    core.view.scale_mode = ViewScaleMode::Original;
    core.rebuild_ring(false);
    show(0);
    t = core.frame_time;
  }
  void hold(KeyCode key, Action action) { core.held_keys.insert_or_assign(key, action); }
  void tick(Duration after) {
    t += after;
    tick_at(core, t);
  }
  Instant t;
};

TEST(HeldKeys, ZoomGlidesAtTheRampAndALateFrameAdvancesAtMostATenth) {
  HeldRig rig;
  AppCore& core = rig.core;
  rig.hold(KeyCode::Equal, Action::ZoomIn);
  rig.tick(0s);  // the glide starts
  EXPECT_FLOAT_EQ(core.view.zoom, 1.0f);
  double expected = 1.0;
  Duration held{};
  for (int frame = 0; frame < 30; ++frame) {
    held += kSixtyHertz;
    rig.tick(kSixtyHertz);
    expected *= zoom_glide_factor(held, kSixtyHertz, 1);
  }
  EXPECT_NEAR(core.view.zoom, expected, 1e-4);
  const float before = core.view.zoom;
  rig.tick(2s);
  EXPECT_NEAR(core.view.zoom, before * std::exp(0.1f * 1.47f), 1e-3)
      << "2 s late: 0.1 s worth at the full rate";

  rig.hold(KeyCode::Minus, Action::ZoomOut);
  const float both = core.view.zoom;
  rig.tick(kSixtyHertz);
  EXPECT_FLOAT_EQ(core.view.zoom, both) << "in and out together: no zoom";
  EXPECT_FALSE(core.held_ramp_timers[kZoomRampStart]) << "the ramp starts afresh";
}

TEST(HeldKeys, PanLeftShowsTheLeftPartUntilTheEdge) {
  HeldRig rig;
  AppCore& core = rig.core;
  core.playing_item = 0;  // a playable item on display, no video session: Left still pans
  rig.hold(KeyCode::Left, Action::PanLeft);
  rig.tick(0s);
  rig.tick(100ms);
  EXPECT_NEAR(core.view.pan_x, 85.0f * 0.1f * 1.0f + 1715.0f * 0.1f * (0.1f / 1.4f) * (0.1f / 1.4f),
              1e-2)
      << "the picture moves right";
  EXPECT_FLOAT_EQ(core.view.pan_y, 0.0f);
  for (int i = 0; i < 40; ++i) rig.tick(100ms);
  EXPECT_FLOAT_EQ(core.view.pan_x, 1500.0f) << "held at the picture's edge";
  rig.hold(KeyCode::Up, Action::PanUp);
  rig.tick(100ms);
  EXPECT_GT(core.view.pan_y, 0.0f) << "up moves the picture down";
  core.held_keys.clear();
  rig.tick(100ms);
  EXPECT_FALSE(core.held_ramp_timers[kPanRampStart]);
}

TEST(HeldKeys, LeftOverAFittingVideoSeeksEvery200MsWhileUpStillPans) {
  HeldRig rig;
  AppCore& core = rig.core;
  core.set_scale_mode(ViewScaleMode::Fit);  // the picture fits sideways
  rig.show(0);
  // A video session plays the item (its producer's ends kept, never answering).
  auto [session, ends] = VideoSession::create(1, 4, kFrameBudgetBytes, kMaxQueuedFrames);
  core.video.emplace(VideoPlayback{.session = std::move(session),
                                   .audio_source = std::make_shared<MediaSourceCell>(),
                                   .item = 0});
  core.view.zoom = 2.0f;  // 2000 x 1500: overflows; Left pans
  rig.hold(KeyCode::Left, Action::PanLeft);
  rig.tick(0s);
  rig.tick(100ms);
  EXPECT_GT(core.view.pan_x, 0.0f);
  EXPECT_FALSE(core.seek_repeat_at) << "a picture that overflows pans";

  core.view = {};
  core.held_keys.clear();
  rig.tick(100ms);
  rig.hold(KeyCode::Left, Action::PanLeft);
  rig.hold(KeyCode::Up, Action::PanUp);
  const Instant first = rig.t + 100ms;
  rig.tick(100ms);
  EXPECT_EQ(core.seek_repeat_at, first) << "a seek at once";
  rig.tick(100ms);
  EXPECT_EQ(core.seek_repeat_at, first) << "not again before 200 ms";
  rig.tick(100ms);
  EXPECT_EQ(core.seek_repeat_at, first + 200ms);
  EXPECT_FLOAT_EQ(core.view.pan_x, 0.0f) << "no sideways pan over a fitting video";
  core.held_keys.erase(KeyCode::Left);
  rig.tick(100ms);
  EXPECT_FALSE(core.seek_repeat_at);
}

}  // namespace
}  // namespace rk::app
