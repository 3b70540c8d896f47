// AppCore playing a video through its frame tick on an injected clock: a scripted producer
// answers the session's credits, the recording renderer shows which frame went up when, and the
// tick's wake deadline says whether the loop would have come back in time.

#include <gtest/gtest.h>

#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/playback/fake_producer.h"
#include "rk-hud/toast.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::count_of;
using testing::FakeProducer;
using testing::kId;
using testing::RenderOp;

constexpr Duration kFrameInterval = 40ms;    // 25 frames a second
constexpr std::uint32_t kFrameCount = 1500;  // 1 minute

// A core showing item0.mkv in a 640 x 480 window, its playback slot holding a session whose
// producer the test plays: frame n is n + 1 pixels wide, so an upload names its frame.
struct PlayingCore {
  PlayingCore() : rig(testing::opened_items(testing::named_items(2, ".mkv"))) {
    rig.open_window(640, 480);
    AppCore& core = rig.core;
    core.hud_fonts = testing::pinned_hud_fonts();
    core.displayed = 0;
    core.target = 0;
    core.presented_epoch = core.epoch;
    core.displayed_info = ItemInfo{.size = 1'000, .name = "item0.mkv", .format_label = "H.264"};
    auto [session, ends] =
        VideoSession::create(kId, 640 * 480 * 4, kFrameBudgetBytes, kMaxQueuedFrames);
    core.video.emplace(VideoPlayback{.session = std::move(session),
                                     .audio_source = std::make_shared<MediaSourceCell>(),
                                     .item = 0});
    core.playing_item = 0;
    // Nothing else is left to do: no decode is wanted.
    core.last_plan.clear();
    producer.ends = std::move(ends);
    producer.header(kFrameInterval * kFrameCount);
    start = core.frame_time;
  }

  // The producer answers every credit with the next frame, as a decoder that keeps up does.
  void feed() {
    for (std::uint64_t credits = producer.take_credits(); credits > 0; --credits) {
      if (next_frame == kFrameCount) {
        producer.end();
        return;
      }
      producer.frame(kFrameInterval * next_frame, 0, next_frame + 1, 1);
      ++next_frame;
    }
  }

  // One pass of the loop at `at` after the start: the producer's answers, then the tick.
  void tick_at(Duration at) {
    feed();
    rig.core.shell_requests.clear();
    rig.core.frame_time = start + at;
    rig.core.tick();
  }

  std::optional<Instant> wake() const {
    for (const auto& request : rig.core.shell_requests) {
      if (const auto* wake = std::get_if<shell::SetWakeDeadline>(&request)) return wake->at;
    }
    return std::nullopt;
  }

  // The frame on screen: the last upload's width less one.
  std::optional<std::uint32_t> frame_on_screen() const {
    const auto upload = rig.host->last(RenderOp::UploadImage);
    if (!upload) return std::nullopt;
    return upload->width - 1;
  }

  CoreRig rig;
  FakeProducer producer;
  std::uint32_t next_frame = 0;
  Instant start;
};

TEST(VideoSlot, ThePictureKeepsToTheClockAndTheLoopComesBackForEachFrame) {
  PlayingCore playing;
  AppCore& core = playing.rig.core;
  // The first frames arrive and the session starts its clock.
  for (Duration at = 0ms; core.video->session.state() != VideoSessionState::Playing; at += 1ms) {
    ASSERT_LT(at, 100ms) << "the session never started playing";
    playing.tick_at(at);
  }
  const Duration started = core.frame_time - playing.start;
  // Three seconds of the loop as it runs with no events at all: each pass comes at the wake
  // deadline the last tick asked for.
  int passes = 0;
  while (core.frame_time - playing.start < started + 3s) {
    const auto wake = playing.wake();
    ASSERT_TRUE(wake) << "the loop would sleep while the video plays";
    ASSERT_LE(*wake - core.frame_time, core.refresh_period);
    playing.tick_at(*wake - playing.start);
    ++passes;
    const Duration played = core.frame_time - playing.start - started;
    const auto on_screen = playing.frame_on_screen();
    ASSERT_TRUE(on_screen);
    // The frame due now (at most one frame behind: the one shown at this very instant).
    const auto due = static_cast<std::uint32_t>(played / kFrameInterval);
    ASSERT_LE(due - *on_screen, 1u) << "at " << played / 1ms << " ms";
  }
  EXPECT_GE(passes, 300);  // a 120 Hz display
  // Every frame of those three seconds went up once: the credits came back for each.
  EXPECT_GE(playing.next_frame, 75u);
  EXPECT_EQ(core.video->session.dropped(), 0u);
  EXPECT_EQ(core.progress_label, "0:03/1:00");
}

TEST(VideoSlot, TheInfoLineRedrawsItsProgressRowEachSecond) {
  PlayingCore playing;
  AppCore& core = playing.rig.core;
  core.info_shown = true;
  std::vector<std::string> labels;
  for (Duration at = 0ms; at < 2600ms; at += 5ms) {
    playing.tick_at(at);
    if (core.progress_label && (labels.empty() || labels.back() != *core.progress_label)) {
      labels.push_back(*core.progress_label);
    }
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"0:00/1:00", "0:01/1:00", "0:02/1:00", "0:03/1:00"}));
  // Each label is a new picture of the line, with the playback row under the text.
  const auto line = playing.rig.host->last(RenderOp::SetInfoLineLayer);
  ASSERT_TRUE(line && line->has_bitmap);
  const auto plain = rk::hud::draw_toast(*core.hud_fonts, *core.info_line_parts(), 15, 7,
                                         std::nullopt, 0x99000000u);
  ASSERT_TRUE(plain);
  EXPECT_GT(line->height, plain->height);
}

TEST(VideoSlot, APausedVideoLetsTheLoopSleepAndResumesWhereItStopped) {
  PlayingCore playing;
  AppCore& core = playing.rig.core;
  Duration at = 0ms;
  for (; at < 1000ms; at += 5ms) playing.tick_at(at);
  core.shell_requests.clear();
  core.run_action(Action::PlayPause);
  EXPECT_EQ(core.video->session.state(), VideoSessionState::Paused);
  EXPECT_EQ(count_of<shell::PauseVideoAudio>(core.shell_requests), 1);
  const Duration paused_at = core.video->session.position(core.frame_time);
  // The video's details probe (started with the playback, on its own thread) keeps the loop
  // awake until it answers: awaited here, the injected clock runs far ahead of the real one.
  while (core.media_probe_job) {
    core.poll_media_details();
    std::this_thread::sleep_for(1ms);
  }
  playing.tick_at(at += 5ms);
  EXPECT_FALSE(playing.wake()) << "nothing moves: the loop sleeps until the next event";
  at += 10s;  // the user comes back much later
  playing.tick_at(at);
  core.shell_requests.clear();
  core.run_action(Action::PlayPause);
  EXPECT_EQ(core.video->session.state(), VideoSessionState::Playing);
  EXPECT_EQ(count_of<shell::ResumeVideoAudio>(core.shell_requests), 1);
  playing.tick_at(at += 200ms);
  EXPECT_EQ(core.video->session.position(core.frame_time), paused_at + 200ms);
}

TEST(VideoSlot, LeavingTheItemClosesThePlaybackAndRemembersWhereToResume) {
  PlayingCore playing;
  AppCore& core = playing.rig.core;
  for (Duration at = 0ms; at < 6000ms; at += 5ms) playing.tick_at(at);
  core.shell_requests.clear();
  core.navigate(0);
  ASSERT_FALSE(core.video);
  EXPECT_EQ(count_of<shell::StopVideoAudio>(core.shell_requests), 1);
  ASSERT_TRUE(core.resume_positions.contains(0));
  // Two seconds before where it stopped.
  EXPECT_NEAR(std::chrono::duration<double>(core.resume_positions.at(0)).count(), 4.0, 0.05);
  EXPECT_EQ(playing.producer.stops, 0);  // counted at the producer's next look
  playing.producer.take_credits();
  EXPECT_EQ(playing.producer.stops, 1);
  EXPECT_FALSE(core.progress_label);
}

TEST(VideoSlot, AFailedDecoderEmptiesTheSlotWithItsTextAsAToast) {
  PlayingCore playing;
  AppCore& core = playing.rig.core;
  playing.tick_at(0ms);
  playing.producer.ends.frames.send(rk::media::ProducerFailed{"video decoder stopped", kId});
  playing.tick_at(5ms);
  EXPECT_FALSE(core.video);
  EXPECT_EQ(count_of<shell::StopVideoAudio>(core.shell_requests), 1);
  ASSERT_TRUE(core.toast);
  EXPECT_EQ(core.toast->text, "video decoder stopped");
}

}  // namespace
}  // namespace rk::app
