// The frame tick on an injected clock: every tick is a Tick event whose instant the test
// chooses. Over real decodes of 30 generated 1920 x 1080 PNGs: the loop falls asleep once the
// plan is resident, a held Next steps at the ramp, a resize round trip re-presents the stashed
// image. With results the test hands in itself: a held key never skips an item that is not on
// screen, and the watchdog over a preview whose sharp decode never comes.
//
// The sharp diagnostics are read once per process, so this binary switches them on before any
// test runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "rk-app-core/commands/held_navigation.h"
#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/engine_flags.h"

namespace rk::app {
namespace {

const bool kSharpDiagOn = (::setenv("RK_SHARP_DIAG", "1", 1), true);

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::RenderOp;

constexpr Duration kSixtyHertz{16'666'667};

// The items the pool's workers were asked to decode, in the order they started.
struct DecodeLog {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, FitMode>> started;  // guarded by mutex

  std::size_t count(std::uint64_t item) {
    std::lock_guard lock(mutex);
    return std::ranges::count_if(started, [&](const auto& call) { return call.first == item; });
  }
  std::size_t total() {
    std::lock_guard lock(mutex);
    return started.size();
  }
};

std::unique_ptr<DecodePool> logged_pool(std::shared_ptr<DecodeLog> log) {
  auto decode = [log](const rk::source::ItemSource& source, std::uint64_t item,
                      const DecodeTarget& target, bool preview, DecodeKind kind,
                      const std::atomic<bool>& cancel) {
    {
      std::lock_guard lock(log->mutex);
      log->started.emplace_back(item, target.fit ? FitMode::Fit : FitMode::Original);
    }
    return timed_decode(source, item, target, preview, kind, cancel);
  };
  return std::make_unique<DecodePool>(
      2, kDecodeBudget, decode,
      [](const rk::source::ItemSource&, std::uint64_t, const DecodeTarget&, bool,
         const std::optional<PosterHint>&,
         const std::atomic<bool>&) -> std::expected<PosterPayload, std::string> {
        return std::unexpected(std::string("no poster selection in these tests"));
      });
}

std::optional<shell::SetWakeDeadline> last_wake(const AppCore& core) {
  for (auto it = core.shell_requests.rbegin(); it != core.shell_requests.rend(); ++it) {
    if (const auto* wake = std::get_if<shell::SetWakeDeadline>(&*it)) return *wake;
  }
  return std::nullopt;
}

void tick_at(AppCore& core, Instant at) { core.handle_event(event::Tick{at}); }

class PngFolder1080 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("rk-tick-pngs-" + std::to_string(::getpid())));
    paths_ =
        new std::vector<std::filesystem::path>(testing::generated_pngs(*folder_, 30, 1920, 1080));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder_);
    delete paths_;
    delete folder_;
  }

  PngFolder1080() : rig(testing::opened_paths(*paths_, *folder_), logged_pool(decodes)) {
    rig.core.refresh_period = kSixtyHertz;
    rig.open_window(1920, 1080);
  }

  // Ticks on every arrival of a result until the engine has no work left: the plan resident.
  void settle() {
    AppCore& core = rig.core;
    // The rig's own patience: 30 decodes on one sanitised worker can take over a minute on a
    // loaded machine.
    rig.pump_until([&] { return !core.engine_busy(); });
    ASSERT_EQ(core.displayed, 0u);
    for (const std::uint64_t item : core.plan()) {
      ASSERT_TRUE(core.ring.lookup(item, FitMode::Fit)) << item;
    }
  }

  static std::filesystem::path* folder_;
  static std::vector<std::filesystem::path>* paths_;
  std::shared_ptr<DecodeLog> decodes = std::make_shared<DecodeLog>();
  CoreRig rig;
};

std::filesystem::path* PngFolder1080::folder_ = nullptr;
std::vector<std::filesystem::path>* PngFolder1080::paths_ = nullptr;

TEST_F(PngFolder1080, OnceThePlanIsResidentTheTickAsksForNoWakeUp) {
  AppCore& core = rig.core;
  settle();
  const auto first_present =
      std::ranges::find(rig.host->calls(), RenderOp::PresentSlot, &testing::RenderCall::op);
  ASSERT_NE(first_present, rig.host->calls().end());
  EXPECT_EQ(first_present->identity.item, 0u) << "item 0 is the first picture on screen";
  EXPECT_EQ(core.plan().size(), 30u);
  EXPECT_EQ(core.plan().front(), 0u);

  core.shell_requests.clear();
  tick_at(core, core.frame_time + 1s);
  const auto wake = last_wake(core);
  ASSERT_TRUE(wake.has_value()) << "every tick ends with its wake request";
  EXPECT_FALSE(wake->at.has_value()) << "nothing is due: sleep until the next event";
  EXPECT_TRUE(std::holds_alternative<shell::SetWakeDeadline>(core.shell_requests.back()))
      << "the wake request is the tick's last act";
}

TEST_F(PngFolder1080, HoldingNextStepsAtTheRampThroughEveryItem) {
  AppCore& core = rig.core;
  settle();
  const Instant pressed = core.frame_time + 1s;
  core.frame_time = pressed;
  core.handle_event(event::KeyDown{.key = KeyCode::Space});
  ASSERT_EQ(core.displayed, 1u) << "the press itself steps";

  struct Step {
    std::uint64_t item;
    Instant at;
  };
  std::vector<Step> steps{{1, pressed}};
  for (Instant now = pressed + kSixtyHertz; now <= pressed + 2s; now += kSixtyHertz) {
    tick_at(core, now);
    ASSERT_TRUE(core.target && core.is_shown(*core.target)) << "every item is resident";
    if (*core.displayed != steps.back().item) steps.push_back({*core.displayed, now});
  }
  core.handle_event(event::KeyUp{.key = KeyCode::Space});

  const Duration delay = std::chrono::milliseconds(core.settings.hold_delay_ms);
  const auto ramp = [&](Instant at) {
    return at > pressed + delay ? at - (pressed + delay) : Duration::zero();
  };
  const auto interval = [&](Instant at) {
    return advance_interval(ramp(at), core.settings.start_speed, core.settings.ramp_secs,
                            static_cast<float>(core.settings.max_advance_rate), kSixtyHertz);
  };
  ASSERT_GE(steps.size(), 20u) << "about 2 s of a ramp from 2 to 60 images a second";
  EXPECT_GT(steps[1].at - pressed, delay) << "no repeat before the hold delay";
  for (std::size_t k = 1; k < steps.size(); ++k) {
    EXPECT_EQ(steps[k].item, (steps[k - 1].item + 1) % 30) << "step " << k << " skipped";
    const Duration gap = steps[k].at - steps[k - 1].at;
    EXPECT_GE(gap, interval(steps[k].at)) << "step " << k << " came early";
    EXPECT_LE(gap, interval(steps[k - 1].at) + kSixtyHertz) << "step " << k << " came late";
  }
  EXPECT_LT(steps.back().at - steps[steps.size() - 2].at, 100ms) << "the ramp sped up";
}

TEST_F(PngFolder1080, AResizeRoundTripRebuildsOnceAndReShowsTheStashWithoutDecoding) {
  AppCore& core = rig.core;
  settle();
  const auto rebuilds = rig.host->count(RenderOp::RemapRing);
  const auto item0_decodes = decodes->count(0);
  const auto all_decodes = decodes->total();

  const Instant start = core.frame_time + 1s;
  core.frame_time = start;
  core.handle_event(event::Resized{1280, 720, 1.0f});
  ASSERT_TRUE(core.fit_stash[0].has_value()) << "the sharp Fit kept at the start of the burst";
  EXPECT_EQ(core.fit_stash[0]->width, 1920u);
  EXPECT_EQ(core.original_shown_for, 0u) << "the resident Original shown scaled meanwhile";
  core.frame_time = start + 40ms;
  core.handle_event(event::Resized{1920, 1080, 1.0f});
  EXPECT_EQ(core.resize_settle_at, start + 40ms + 180ms);

  tick_at(core, start + 200ms);
  EXPECT_EQ(rig.host->count(RenderOp::RemapRing), rebuilds) << "the size has not settled yet";
  ASSERT_TRUE(last_wake(core)->at.has_value()) << "a pending viewport keeps the loop ticking";
  tick_at(core, start + 220ms);
  EXPECT_EQ(rig.host->count(RenderOp::RemapRing), rebuilds + 1);
  EXPECT_NE(
      rig.diagnostics().find("[sharp-diag] fit-stash re-present item=0 1920x1080 — zero decode"),
      std::string::npos)
      << rig.diagnostics();
  EXPECT_TRUE(core.is_shown(0));
  ASSERT_TRUE(rig.host->last(RenderOp::PresentStash).has_value());
  EXPECT_EQ(rig.host->last(RenderOp::PresentStash)->slot, 0u);

  // Let the neighbours' Fits (dropped by the rebuild) come back, then count.
  rig.pump_until([&] { return !core.engine_busy(); });
  EXPECT_EQ(decodes->count(0), item0_decodes) << "zero decodes for the re-shown item";
  EXPECT_EQ(rig.host->count(RenderOp::RemapRing), rebuilds + 1) << "one rebuild";
  tick_at(core, core.frame_time + 1s);
  EXPECT_FALSE(last_wake(core)->at.has_value()) << "asleep again";
  std::cout << "[ figures  ] decodes after the round trip: " << decodes->total() - all_decodes
            << " (neighbours' Fits, dropped by the rebuild), of item 0: 0\n";
}

// Items with no bytes and no pool: the test hands in each decode result itself.
class InjectedResults : public ::testing::Test {
 protected:
  explicit InjectedResults(std::uint64_t count = 10)
      : rig(testing::opened_items(testing::named_items(count))) {
    rig.core.refresh_period = kSixtyHertz;
    rig.open_window(1920, 1080);
  }
  void land(std::uint64_t item, bool preview = false) {
    rig.core.pending_results.push_back(testing::result_for(
        rig.core, item, FitMode::Fit, testing::picture(1920, 1080, preview, 4000, 2250), preview));
    rig.core.drain_decode_results();
  }
  void fail_full(std::uint64_t item) {
    DecodeResult result = testing::result_for(rig.core, item, FitMode::Fit, {});
    result.image = std::unexpected(rk::decode::DecodeError::corrupt("truncated"));
    rig.core.pending_results.push_back(std::move(result));
  }

  CoreRig rig;
};

TEST_F(InjectedResults, AHeldKeyWaitsForAnItemThatIsNotOnScreen) {
  AppCore& core = rig.core;
  for (std::uint64_t item : {0, 1, 2}) land(item);
  ASSERT_EQ(core.displayed, 0u);
  const Instant pressed = core.frame_time;
  std::vector<std::uint64_t> shown{*core.displayed};
  core.handle_event(event::KeyDown{.key = KeyCode::Space});
  shown.push_back(*core.displayed);
  Instant now = pressed;
  const auto run_for = [&](Duration span) {
    for (const Instant end = now + span; now < end;) {
      now += kSixtyHertz;
      tick_at(core, now);
      if (core.displayed && *core.displayed != shown.back()) shown.push_back(*core.displayed);
    }
  };
  run_for(3s);
  EXPECT_EQ(shown, (std::vector<std::uint64_t>{0, 1, 2})) << "item 3 never appeared";
  EXPECT_EQ(core.target, 3u);
  EXPECT_TRUE(last_wake(core)->at.has_value()) << "held navigation ticks at the display rate";

  land(3);  // the slow decode lands: it is shown before the next step
  EXPECT_EQ(core.displayed, 3u);
  run_for(kSixtyHertz);
  EXPECT_EQ(core.displayed, 3u) << "the step interval runs from the moment it was shown";
  land(4);
  land(5);
  run_for(1s);
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(std::vector<std::uint64_t>(shown.begin(), shown.begin() + 5),
            (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
}

// The ring rebuilt when a resize has settled keeps every resident Original the plan still
// wants, not only those of the items next to the current one: none of them is decoded again.
TEST_F(InjectedResults, AResizeKeepsTheResidentOriginalsThePlanWants) {
  AppCore& core = rig.core;
  land(0);
  ASSERT_EQ(core.displayed, 0u);
  const std::vector<std::uint64_t> originals = {0, 1, 2, 3, 4, 5};
  for (std::uint64_t item : originals) {
    core.pending_results.push_back(
        testing::result_for(core, item, FitMode::Original, testing::picture(640, 480)));
    core.drain_decode_results();
    ASSERT_TRUE(core.ring.lookup(item, FitMode::Original)) << item;
  }
  ASSERT_EQ(core.settings.full_res_radius, 1u);

  const Instant start = core.frame_time + 1s;
  core.frame_time = start;
  core.handle_event(event::Resized{1280, 720, 1.0f});
  tick_at(core, start + 200ms);
  ASSERT_FALSE(core.resize_settle_at) << "the size has settled and the ring was rebuilt";
  for (std::uint64_t item : originals) {
    EXPECT_TRUE(core.ring.lookup(item, FitMode::Original)) << "the Original of item " << item;
  }
}

TEST_F(InjectedResults, NextAndPreviousHeldTogetherAreNoHeldNavigation) {
  AppCore& core = rig.core;
  for (std::uint64_t item : {0, 1, 2, 9}) land(item);
  core.handle_event(event::KeyDown{.key = KeyCode::Space});
  core.handle_event(event::KeyDown{.key = KeyCode::Backspace});
  const auto at = core.displayed;
  tick_at(core, core.frame_time + 2s);
  EXPECT_EQ(core.displayed, at);
  EXPECT_FALSE(core.nav_pressed_at.has_value()) << "released: a fresh hold delay next time";
}

TEST_F(InjectedResults, TheWatchdogFiresAfterTwoSecondsAndIsReArmedAtMostTwice) {
  AppCore& core = rig.core;
  land(0, true);  // a preview; its sharp decode never arrives
  ASSERT_TRUE(core.preview_resident.contains(0));
  ASSERT_TRUE(core.is_shown(0));
  const Instant start = core.frame_time + 1s;
  tick_at(core, start);
  ASSERT_EQ(core.sharpen_watchdog.since, start) << "armed";
  const auto fired_lines = [&] {
    std::size_t n = 0;
    const std::string log = rig.diagnostics();
    for (auto at = log.find("preview watchdog FIRED"); at != std::string::npos;
         at = log.find("preview watchdog FIRED", at + 1)) {
      ++n;
    }
    return n;
  };

  tick_at(core, start + 1999ms);
  EXPECT_EQ(fired_lines(), 0u);
  core.upgrade_done.insert(0);
  tick_at(core, start + 2s);
  EXPECT_EQ(fired_lines(), 1u);
  EXPECT_NE(rig.diagnostics().find("[sharp-diag] preview watchdog FIRED item=0 (lingered 2s, "
                                   "attempt 1, held_nav=false, cleared_upgrade_done=true) — "
                                   "forcing sharpen"),
            std::string::npos)
      << rig.diagnostics();
  EXPECT_FALSE(core.upgrade_done.contains(0));
  tick_at(core, start + 10s);
  EXPECT_EQ(fired_lines(), 1u) << "one firing per arming";

  // Each failed full decode after a firing arms it again, while the run's firings are at most 2.
  Instant now = start + 10s;
  for (std::size_t firing = 2; firing <= 4; ++firing) {
    fail_full(0);
    tick_at(core, now);  // the drain re-arms at this instant, or not
    tick_at(core, now + 2s);
    EXPECT_EQ(fired_lines(), std::min<std::size_t>(firing, 3)) << "after firing " << firing - 1;
    now += 5s;
  }
  EXPECT_EQ(core.sharpen_watchdog.attempts, 3);
  EXPECT_NE(rig.diagnostics().find("attempt 3,"), std::string::npos);
}

TEST_F(InjectedResults, AFolderStepThatFindsNothingToastsOnlyForTheCurrentFolder) {
  AppCore& core = rig.core;
  core.hud_fonts = testing::pinned_hud_fonts();
  core.current_folder = "/photos/a";  // the items have no file path: the source folder counts
  struct Case {
    const char* start;
    bool toast;
  };
  for (const Case c : {Case{"/photos/a", true}, Case{"/photos/b", false}}) {
    auto [sender, receiver] = rk::platform::Channel<rk::source::FolderJobMessage>::unbounded();
    core.folder_job.replace(rk::source::FolderJob{std::move(receiver), std::nullopt, nullptr});
    ASSERT_TRUE(sender.send(rk::source::StepResult{c.start, std::nullopt}));
    core.toast.reset();
    tick_at(core, core.frame_time + 1s);
    EXPECT_FALSE(core.folder_job.has_job()) << c.start;
    ASSERT_EQ(core.toast.has_value(), c.toast) << c.start;
    if (c.toast) {
      EXPECT_EQ(core.toast->text, "No more folders with images");
      EXPECT_EQ(core.toast->icon, ToastIcon::None);
    }
  }
}

class OneInjectedItem : public InjectedResults {
 protected:
  OneInjectedItem() : InjectedResults(1) {}
};

TEST_F(OneInjectedItem, TheWatchdogsFiringTimeIsTheOnlyWakeUp) {
  AppCore& core = rig.core;
  land(0, true);
  // A full request that came back a preview: no upgrade is pending, yet the preview is watched.
  core.upgrade_done.insert(0);
  const Instant start = core.frame_time + 1s;
  tick_at(core, start);
  ASSERT_EQ(core.sharpen_watchdog.since, start);
  const auto wake = last_wake(core);
  ASSERT_TRUE(wake && wake->at);
  EXPECT_EQ(*wake->at, start + kSharpenWatchdogDelay);
  tick_at(core, start + kSharpenWatchdogDelay);
  EXPECT_TRUE(core.sharpen_watchdog.fired);
}

class HundredInjectedItems : public InjectedResults {
 protected:
  HundredInjectedItems() : InjectedResults(100) {}
};

// The neighbours' Originals and the whole plan's Fits are more entries than the 64 slots hold
// (small pictures: the slots run out, not the bytes). Whichever lands first, the far end of the
// plan stays out: turned down when the Originals came first, pushed out by them when they came
// last.
class TheRingOutgrown : public HundredInjectedItems,
                        public ::testing::WithParamInterface<bool /* originals first */> {};

TEST_P(TheRingOutgrown, APlannedItemTheRingTurnedDownLetsTheLoopSleep) {
  AppCore& core = rig.core;
  ASSERT_EQ(core.ring.slot_count(), 64u);
  const std::vector<std::uint64_t> plan(core.plan().begin(), core.plan().end());
  ASSERT_GE(plan.size(), 61u) << "50 ahead, 13 behind, the random neighbours";
  const auto land_originals = [&] {
    for (const std::uint64_t item : core.full_res_neighbourhood(3)) {
      core.pending_results.push_back(
          testing::result_for(core, item, FitMode::Original, testing::picture(64, 36)));
    }
    while (!core.pending_results.empty()) core.drain_decode_results();
  };
  if (GetParam()) land_originals();
  for (const std::uint64_t item : plan) {
    core.pending_results.push_back(
        testing::result_for(core, item, FitMode::Fit, testing::picture(64, 36)));
  }
  while (!core.pending_results.empty()) core.drain_decode_results();
  if (!GetParam()) land_originals();
  ASSERT_EQ(core.displayed, 0u);
  const auto left_out = std::ranges::count_if(
      core.plan(), [&](std::uint64_t item) { return !core.ring.lookup(item, FitMode::Fit); });
  ASSERT_GT(left_out, 0) << "the far end of the plan found no slot";

  core.shell_requests.clear();
  tick_at(core, core.frame_time + 1s);
  ASSERT_TRUE(last_wake(core).has_value());
  EXPECT_FALSE(last_wake(core)->at.has_value())
      << "nothing more will come for the items the ring turned down: sleep until an event";

  // A step changes the room: the refresh asks for the plan's missing items again.
  core.handle_event(event::KeyDown{.key = KeyCode::Space});
  core.handle_event(event::KeyUp{.key = KeyCode::Space});
  EXPECT_EQ(core.displayed, 1u);
  tick_at(core, core.frame_time + 1s);
  EXPECT_TRUE(last_wake(core)->at.has_value()) << "the new plan's far end is not resident yet";
}

INSTANTIATE_TEST_SUITE_P(BothOrders, TheRingOutgrown, ::testing::Bool(), [](const auto& info) {
  return info.param ? "OriginalsFirst" : "FitsFirst";
});

TEST(AdvanceInterval, TheRamp) {
  struct Case {
    Duration held_for;
    float start_speed;
    float max_rate;
    Duration refresh;
    Duration expected;
  };
  const Duration at144{6'944'444};
  const Case cases[] = {
      {0s, 2.0f, 0.0f, kSixtyHertz, 500ms},
      {2500ms, 2.0f, 0.0f, kSixtyHertz, Duration(32'258'064)},  // 31 images a second
      {5s, 2.0f, 0.0f, kSixtyHertz, kSixtyHertz},
      {60s, 2.0f, 0.0f, kSixtyHertz, kSixtyHertz},
      {60s, 2.0f, 10.0f, at144, 100ms},  // the cap of 10 a second on a 144 Hz display
      {0s, 20.0f, 10.0f, at144, 100ms},  // a start speed above the cap repeats at the cap
      {0s, 2.0f, 500.0f, kSixtyHertz, 500ms},
  };
  for (const Case& c : cases) {
    const auto got = advance_interval(c.held_for, c.start_speed, 5.0f, c.max_rate, c.refresh);
    EXPECT_NEAR(std::chrono::duration<double>(got).count(),
                std::chrono::duration<double>(c.expected).count(), 2e-6)
        << c.held_for.count() << " " << c.start_speed << " " << c.max_rate;
  }
}

}  // namespace
}  // namespace rk::app
