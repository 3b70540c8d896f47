// The loading pie on a real application core with an injected clock: hidden for the first
// 0.12 s of a wait, filling along 1 - 2^(-t / average) up to 93 %, brightened by a held-back
// press, completed and faded over 0.18 s when the image arrives; the average of the waits.
#include <gtest/gtest.h>

#include <cmath>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-hud/loading_pie.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::RenderCall;
using testing::RenderOp;

// One frame at 60 Hz.
constexpr auto kFrame = 16'666'667ns;

// Starts in the middle of a request: item 1 is the target while item 0 is displayed, so the first
// tick begins a wait. Calls made while opening the window are cleared, and the light theme is
// fixed so that pixels can be compared with pies drawn directly.
struct PieRig : CoreRig {
  PieRig() : CoreRig(testing::opened_items(testing::named_items(3))) {
    open_window();
    core.dark = false;
    host->clear_calls();
    t0 = core.frame_time;
    core.target = 1;  // asked for, not on screen
    core.displayed = 0;
    core.presented_epoch = core.epoch;
  }
  // Puts the target on screen without ticking, so the next tick is the one that sees the wait end.
  void arrive() {
    core.displayed = core.target;
    core.presented_epoch = core.epoch;
  }
  std::vector<RenderCall> pie_calls() const { return host->calls_of(RenderOp::SetPieLayer); }
  Instant t0;
};

TEST(LoadingFraction, FollowsTheAverageAndStopsAt93Percent) {
  const struct {
    float t, avg, fraction;
  } cases[] = {
      {0.25f, 0.25f, 0.5f},  {0.5f, 0.25f, 0.75f}, {0.96f, 0.25f, 0.93f},
      {30.0f, 0.25f, 0.93f}, {0.06f, 0.01f, 0.5f},  // the average counts as at least 0.06 s
      {2.0f, 2.0f, 0.5f},    {0.0f, 0.25f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(loading_fraction(c.t, c.avg), c.fraction, 1e-3) << c.t << " " << c.avg;
  }
  // 0.9 s is 3.6 averages, which fills about 0.918, so the cap has not cut in yet.
  EXPECT_LT(loading_fraction(0.9f, 0.25f), 0.93f);
}

TEST(LoadingAverage, StartsAtAQuarterSecondAndWeighsEachWait30Percent) {
  EXPECT_EQ(LoadingIndicator{}.avg_load_secs, 0.25f);
  const struct {
    float t, avg, next;
  } cases[] = {
      {0.119f, 0.25f, 0.2107f}, {1.0f, 0.25f, 0.475f}, {100.0f, 0.25f, 2.0f},
      {0.0f, 0.07f, 0.06f},     {0.0f, 0.25f, 0.175f},
  };
  // The 100 s wait would give 30.175 and is held at 2, while no wait on an average of 0.07 would
  // give 0.049 and is raised to 0.06.
  for (const auto& c : cases) EXPECT_NEAR(next_load_average(c.t, c.avg), c.next, 1e-4);
  float avg = 0.25f;
  // The clamp returns the limit itself, so the average settles on exactly 2 and then exactly 0.06,
  // and exact comparison works.
  for (int i = 0; i < 40; ++i) avg = next_load_average(10.0f, avg);
  EXPECT_EQ(avg, 2.0f);
  for (int i = 0; i < 40; ++i) avg = next_load_average(0.01f, avg);
  EXPECT_EQ(avg, 0.06f);
}

TEST(LoadingPulse, DecaysOverAThirdOfASecond) {
  const Instant t0{};
  EXPECT_EQ(loading_pulse(t0 + 1s, std::nullopt), 0.0f);
  EXPECT_EQ(loading_pulse(t0, t0), 1.0f);
  EXPECT_NEAR(loading_pulse(t0 + 150ms, t0), 0.5f, 1e-5);
  EXPECT_EQ(loading_pulse(t0 + 300ms, t0), 0.0f);
  EXPECT_EQ(loading_pulse(t0 + 1s, t0), 0.0f);
}

TEST(LoadingIndicator, AppearsAfter120MsFillsAndFadesOver180Ms) {
  PieRig rig;
  AppCore& core = rig.core;
  // Nothing in the first 0.12 s; the step keeps the ticks coming.
  for (auto t = 0ns; t < 120ms; t += kFrame) {
    // The step returns true although nothing is drawn yet; without that the pie would have no
    // later tick to appear on.
    EXPECT_TRUE(core.tick_loading_indicator(rig.t0 + t));
  }
  EXPECT_TRUE(rig.pie_calls().empty());
  EXPECT_TRUE(core.tick_loading_indicator(rig.t0 + 120ms));
  ASSERT_EQ(rig.pie_calls().size(), 1u);
  // 0.12 s is 0.48 of the average, so the pie first appears already about 28 % full.
  EXPECT_NEAR(core.loader.drawn_fraction, loading_fraction(0.12f, 0.25f), 1e-6);
  const RenderCall first = rig.pie_calls()[0];
  EXPECT_EQ(first.width, 46u);
  EXPECT_EQ(first.pixels,
            rk::hud::draw_loading_pie(46, core.loader.drawn_fraction, 0, false).pixels);

  // Redrawn only when the fill moved by 0.01; never past 0.93.
  float last = core.loader.drawn_fraction;
  for (auto t = 120ms + kFrame; t < 3s; t += kFrame) {
    const std::size_t before = rig.pie_calls().size();
    core.tick_loading_indicator(rig.t0 + t);
    if (rig.pie_calls().size() > before) {
      // A new upload during the wait can only come from the fill, because the pulse stays 0 and
      // the alpha stays 1.
      EXPECT_GE(core.loader.drawn_fraction - last, 0.01f);
      last = core.loader.drawn_fraction;
    }
  }
  EXPECT_GT(last, 0.92f);  // within the 0.01 redraw tolerance of the cap
  EXPECT_LE(last, 0.93f);
  // Each redraw adds at least 0.01 between about 0.28 and 0.93, so at most some 65 uploads come
  // from the roughly 170 ticks.
  EXPECT_LT(rig.pie_calls().size(), 100u);

  // The image arrives at 3 s: the full pie fades out over 0.18 s, then the layer goes.
  rig.arrive();
  const std::size_t before_fade = rig.pie_calls().size();
  // The tick that notices the arrival also starts the fade, so it draws the full pie at full
  // alpha.
  EXPECT_TRUE(core.tick_loading_indicator(rig.t0 + 3s));
  EXPECT_EQ(core.loader.drawn_fraction, 1.0f);
  EXPECT_EQ(core.loader.drawn_alpha, 1.0f);
  // The 3 s wait moves the average to 0.9 + 0.175 = 1.075 s.
  EXPECT_NEAR(core.loader.avg_load_secs, 0.3f * 3.0f + 0.7f * 0.25f, 1e-5);
  EXPECT_TRUE(core.tick_loading_indicator(rig.t0 + 3s + 90ms));
  EXPECT_NEAR(core.loader.drawn_alpha, 0.5f, 1e-5);
  const RenderCall half = rig.pie_calls().back();
  const auto full = rk::hud::draw_loading_pie(46, 1.0f, 0, false);
  EXPECT_EQ(half.pixels, rk::hud::with_alpha_scaled(full, 0.5f).pixels);
  // The fade lasts while less than 180 ms have passed: at 179 ms a faint pie is still drawn, and
  // at 180 ms the layer is removed and the step returns false.
  EXPECT_TRUE(core.tick_loading_indicator(rig.t0 + 3s + 179ms));
  EXPECT_FALSE(core.tick_loading_indicator(rig.t0 + 3s + 180ms));
  EXPECT_FALSE(rig.pie_calls().back().has_bitmap);
  EXPECT_GT(rig.pie_calls().size(), before_fade + 2);
  EXPECT_FALSE(core.loader.visible);
  EXPECT_FALSE(core.tick_loading_indicator(rig.t0 + 4s));
}

TEST(LoadingIndicator, AShortWaitShowsNothingButCounts) {
  PieRig rig;
  AppCore& core = rig.core;
  EXPECT_TRUE(core.tick_loading_indicator(rig.t0));
  rig.arrive();
  // The wait ends before the pie was ever visible, so no fade starts and the step returns false at
  // once, yet the 119 ms still lower the average.
  EXPECT_FALSE(core.tick_loading_indicator(rig.t0 + 119ms));
  EXPECT_TRUE(rig.pie_calls().empty());
  EXPECT_NEAR(core.loader.avg_load_secs, 0.2107f, 1e-4);
}

TEST(LoadingIndicator, AHeldBackPressBrightensThePieForAThirdOfASecond) {
  PieRig rig;
  AppCore& core = rig.core;
  core.tick_loading_indicator(rig.t0);
  core.tick_loading_indicator(rig.t0 + 2s);  // filled to 0.93: the fill no longer moves
  const std::size_t drawn = rig.pie_calls().size();
  core.tick_loading_indicator(rig.t0 + 2s + kFrame);
  EXPECT_EQ(rig.pie_calls().size(), drawn);

  // The press takes its time from the core's frame time, so the clock is moved before the key goes
  // down.
  core.frame_time = rig.t0 + 2100ms;
  core.press_nav_key(KeyCode::Right, Action::Next);  // held back: item 1 is not on screen
  EXPECT_EQ(core.blocked_at, rig.t0 + 2100ms);
  // The fill is still at the cap; the jump of the pulse from 0 to 1 alone passes the redraw
  // tolerance.
  core.tick_loading_indicator(rig.t0 + 2100ms);
  EXPECT_EQ(core.loader.drawn_pulse, 1.0f);
  EXPECT_EQ(rig.pie_calls().back().pixels,
            rk::hud::draw_loading_pie(46, 0.93f, 1.0f, false).pixels);
  // 300 ms after the press the pulse is back to 0, which is again a large enough change to draw
  // the plain pie.
  core.tick_loading_indicator(rig.t0 + 2400ms);
  EXPECT_EQ(core.loader.drawn_pulse, 0.0f);
}

TEST(LoadingIndicator, ANewWaitDuringTheFadeRemovesThePieAtOnce) {
  PieRig rig;
  AppCore& core = rig.core;
  core.tick_loading_indicator(rig.t0);
  // Past the 120 ms threshold, so the pie is visible and the arrival below has something to fade.
  core.tick_loading_indicator(rig.t0 + 500ms);
  rig.arrive();
  core.tick_loading_indicator(rig.t0 + 600ms);  // fading
  core.target = 2;                              // the next wait begins
  // The new wait cancels the fade and counts from zero, so it is too young to show a pie and the
  // old one is taken away.
  EXPECT_TRUE(core.tick_loading_indicator(rig.t0 + 650ms));
  EXPECT_FALSE(rig.pie_calls().back().has_bitmap);
  EXPECT_FALSE(core.loader.visible);
  // Exactly 120 ms into the second wait the pie comes back, which shows that its clock started at
  // 650 ms and not with the first wait.
  EXPECT_TRUE(core.tick_loading_indicator(rig.t0 + 650ms + 120ms));
  EXPECT_TRUE(rig.pie_calls().back().has_bitmap);
}

TEST(LoadingIndicator, AThemeChangeDrawsThePieAgainInTheNewColours) {
  PieRig rig;
  AppCore& core = rig.core;
  core.hud_fonts = testing::pinned_hud_fonts();
  core.tick_loading_indicator(rig.t0);
  core.tick_loading_indicator(rig.t0 + 2s);
  const std::size_t drawn = rig.pie_calls().size();
  core.settings.appearance_mode = AppearanceMode::Dark;
  core.handle_event(event::ThemeChanged{true});
  core.tick_loading_indicator(rig.t0 + 2s + kFrame);
  // Fill, pulse and alpha are unchanged, so the one extra upload shows that the theme change made
  // the uploaded picture count as outdated.
  ASSERT_EQ(rig.pie_calls().size(), drawn + 1);
  EXPECT_EQ(rig.pie_calls().back().pixels, rk::hud::draw_loading_pie(46, 0.93f, 0, true).pixels);
}

// A new scale draws the pie again at its new size, although its fill no longer moves.
TEST(LoadingIndicator, ANewScaleDrawsThePieAgainAtItsSize) {
  PieRig rig;
  AppCore& core = rig.core;
  core.tick_loading_indicator(rig.t0);
  core.tick_loading_indicator(rig.t0 + 2s);
  const std::size_t drawn = rig.pie_calls().size();
  core.handle_event(event::Resized{1920, 1080, 2.0f});
  core.tick_loading_indicator(rig.t0 + 2s + kFrame);
  // As with the theme, the redraw tolerances alone would skip this tick; the new scale has to
  // force the upload.
  ASSERT_EQ(rig.pie_calls().size(), drawn + 1);
  EXPECT_EQ(rig.pie_calls().back().width, 92u);
  EXPECT_EQ(rig.pie_calls().back().pixels, rk::hud::draw_loading_pie(92, 0.93f, 0, false).pixels);
}

}  // namespace
}  // namespace rk::app
