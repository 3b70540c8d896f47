// The slideshow: the interval ladder of the faster and slower actions with its toasts, the
// first step one whole interval after starting, the direction of the user's last step, and what
// holds it (an open dialog, a held navigation key, a playing video).
#include "rk-app-core/commands/slideshow.h"

#include <gtest/gtest.h>

#include <functional>

#include "rk-app-core/commands/commands_test_support.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::CommandRig;
using testing::kSixtyHertz;
using testing::tick_at;

Duration secs(double value) {
  return std::chrono::round<Duration>(std::chrono::duration<double>(value));
}

TEST(SlideshowInterval, TheLadder) {
  struct Case {
    double from;
    std::int32_t steps;
    double to;
  };
  // The producer's ends of the video's session, kept open while it plays.
  auto producer = std::make_shared<std::optional<DecoderEnds>>();
  const Case cases[] = {
      {4.0, -1, 3.5},  {4.0, -6, 1.0}, {4.0, -7, 0.5},  {4.0, -8, 0.4},  {4.0, -11, 0.1},
      {4.0, -30, 0.1}, {0.5, -1, 0.4}, {0.5, 1, 1.0},   {0.1, -1, 0.1},  {0.1, 4, 0.5},
      {0.1, 5, 1.0},   {0.1, 6, 1.5},  {60.0, 1, 60.0}, {59.5, 3, 60.0}, {0.75, -1, 0.3},
      {0.25, 1, 0.4},  {0.4, 1, 0.5},  {3.0, 0, 3.0},
  };
  for (const Case& c : cases) {
    Duration interval = secs(c.from);
    // One step at a time, as the keys give them.
    const int sign = c.steps < 0 ? -1 : 1;
    for (int i = 0; i < std::abs(c.steps); ++i)
      interval = adjusted_slideshow_interval(interval, sign);
    EXPECT_NEAR(std::chrono::duration<double>(interval).count(), c.to, 1e-9)
        << c.from << " by " << c.steps;
    EXPECT_EQ(adjusted_slideshow_interval(secs(c.from), c.steps), interval)
        << c.from << " by " << c.steps << " at once";
  }
}

TEST(SlideshowInterval, TheToastsShowOneDecimal) {
  CommandRig rig;
  AppCore& core = rig.core;
  core.slideshow_interval = 4s;
  const std::pair<Action, const char*> presses[] = {{Action::SlideshowFaster, "3.5s"},
                                                    {Action::SlideshowSlower, "4.0s"},
                                                    {Action::SlideshowSlower, "4.5s"}};
  for (const auto& [action, text] : presses) {
    core.run_action(action);
    ASSERT_TRUE(core.toast);
    EXPECT_EQ(core.toast->text, text);
    EXPECT_EQ(core.toast->icon, ToastIcon::None);
  }
  core.slideshow_interval = 100ms;
  core.run_action(Action::SlideshowFaster);
  EXPECT_EQ(core.toast->text, "0.1s");
  core.slideshow_interval = 60s;
  core.run_action(Action::SlideshowSlower);
  EXPECT_EQ(core.toast->text, "60.0s");
  EXPECT_DOUBLE_EQ(core.settings.slideshow_interval_secs, 4.0) << "never saved";
}

// Every item resident, item 0 on screen, the slideshow interval 2 s.
struct ShowRig : CommandRig {
  ShowRig() {
    for (std::uint64_t item = 0; item < 8; ++item) land(item);
    show(0);
    core.slideshow_interval = 2s;
    t = core.frame_time;
  }
  // Ticks at 60 Hz for `span`; the items shown, each once.
  std::vector<std::uint64_t> run(Duration span) {
    std::vector<std::uint64_t> shown;
    for (const Instant end = t + span; t < end;) {
      t += kSixtyHertz;
      tick_at(core, t);
      if (core.displayed && (shown.empty() || shown.back() != *core.displayed)) {
        shown.push_back(*core.displayed);
      }
    }
    return shown;
  }
  Instant t;
};

TEST(Slideshow, StartsWithItsToastAndStepsOneIntervalLater) {
  ShowRig rig;
  AppCore& core = rig.core;
  rig.run(5s);  // long before the start: no effect
  core.run_action(Action::Slideshow);
  EXPECT_TRUE(core.slideshow_on);
  EXPECT_EQ(core.toast->text, "Slideshow");
  EXPECT_EQ(core.shown_at, rig.t);
  EXPECT_EQ(rig.run(1900ms), std::vector<std::uint64_t>{0}) << "not at once";
  EXPECT_EQ(rig.run(3900ms), (std::vector<std::uint64_t>{0, 1, 2})) << "every 2 s from then on";
  core.run_action(Action::Slideshow);
  EXPECT_EQ(core.toast->text, "Slideshow Stopped");
  EXPECT_EQ(rig.run(5s), std::vector<std::uint64_t>{2});
}

TEST(Slideshow, FollowsTheDirectionOfTheLastStep) {
  ShowRig rig;
  AppCore& core = rig.core;
  rig.show(3);
  core.run_action(Action::Slideshow);
  core.run_action(Action::Prev);
  ASSERT_TRUE(core.is_shown(2));
  EXPECT_EQ(rig.run(4100ms), (std::vector<std::uint64_t>{2, 1, 0})) << "backwards";
}

TEST(Slideshow, HoldsWhileADialogIsOpenAKeyIsHeldOrAVideoPlays) {
  struct Case {
    const char* name;
    std::function<void(AppCore&)> hold;
    std::function<void(AppCore&)> release;
  };
  // The producer's ends of the video's session, kept open while it plays.
  auto producer = std::make_shared<std::optional<DecoderEnds>>();
  const Case cases[] = {
      {"a dialog", [](AppCore& c) { c.dialog_open = true; },
       [](AppCore& c) { c.dialog_open = false; }},
      {"a held Next button whose repeat has not begun",
       [](AppCore& c) {
         c.ui_held_action = 0;
         c.nav_pressed_at = c.frame_time;
         c.hold_delay = std::chrono::hours(1);
       },
       [](AppCore& c) { c.ui_held_action = kNoHeldAction; }},
      {"a video that has not ended",
       [producer](AppCore& c) {
         auto [session, ends] = VideoSession::create(1, 16, kFrameBudgetBytes, kMaxQueuedFrames);
         producer->emplace(std::move(ends));
         c.video.emplace(VideoPlayback{.session = std::move(session),
                                       .audio_source = std::make_shared<MediaSourceCell>(),
                                       .item = c.displayed.value_or(0)});
       },
       [producer](AppCore& c) {
         c.video.reset();
         producer->reset();
       }},
  };
  for (const Case& c : cases) {
    ShowRig rig;
    AppCore& core = rig.core;
    core.run_action(Action::Slideshow);
    c.hold(core);
    EXPECT_EQ(rig.run(5s), std::vector<std::uint64_t>{0}) << c.name;
    c.release(core);
    EXPECT_EQ(rig.run(kSixtyHertz), std::vector<std::uint64_t>{1}) << c.name << ": resumes";
  }
}

}  // namespace
}  // namespace rk::app
