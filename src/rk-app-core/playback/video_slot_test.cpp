// AppCore playing a video through its frame tick on an injected clock: a scripted producer
// answers the session's credits, the recording renderer shows which frame went up when, and the
// tick's wake deadline says whether the loop would have come back in time.

#include <gtest/gtest.h>

#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/playback/fake_producer.h"
#include "rk-app-core/playback/playing_core_test_support.h"
#include "rk-hud/toast.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::count_of;
using testing::FakeProducer;
using testing::kFrameCount;
using testing::kFrameInterval;
using testing::kId;
using testing::PlayingCore;
using testing::RenderOp;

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

// A folder step within the list (a recursive listing: the clip in a, a picture in b) leaves the
// video as any step does: its sound stops and none of its frames is drawn over the picture.
TEST(VideoSlot, ANextFolderStepWithinTheListClosesThePlayback) {
  PlayingCore playing(std::make_shared<testing::TestItemSource>(std::vector<testing::TestItem>{
      {"a/clip.mkv", {}, "/v/a/clip.mkv", false}, {"b/x.jpg", {}, "/v/b/x.jpg", false}}));
  AppCore& core = playing.rig.core;
  ASSERT_TRUE(playing.tick_until_playing());
  core.shell_requests.clear();
  core.run_action(Action::NextFolder);
  EXPECT_EQ(core.target, 1u);
  EXPECT_FALSE(core.video);
  EXPECT_EQ(count_of<shell::StopVideoAudio>(core.shell_requests), 1);
  const std::size_t uploads = playing.rig.host->count(RenderOp::UploadImage);
  for (Duration at = 100ms; at < 500ms; at += 5ms) playing.tick_at(at);
  EXPECT_EQ(playing.rig.host->count(RenderOp::UploadImage), uploads) << "no frame came after";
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

// The pointer at the bottom edge keeps a playing video's controls up while the info line is
// hidden; a session that has stopped holds the slot without playing: the pointer calls no
// controls up, and a settled resize shows the item again at once, as without a video.
TEST(VideoSlot, AStoppedSessionCallsNoControlsAndDoesNotHoldBackTheResize) {
  PlayingCore playing;
  AppCore& core = playing.rig.core;
  ASSERT_TRUE(playing.tick_until_playing());
  core.info_shown = false;
  core.handle_event(event::CursorMoved{320.0f, 470.0f});
  EXPECT_TRUE(core.controls_hide_at) << "the playing video's controls";
  core.controls_hide_at.reset();

  core.video->session.stop();
  ASSERT_TRUE(core.video);
  core.handle_event(event::CursorMoved{320.0f, 470.0f});
  EXPECT_FALSE(core.controls_hide_at) << "no controls for a stopped video";

  const Instant at = core.frame_time + 1s;
  core.frame_time = at;
  core.handle_event(event::Resized{800, 600, 1.0f});
  core.handle_event(event::Tick{at + 200ms});
  ASSERT_FALSE(core.resize_settle_at) << "the size has settled";
  EXPECT_FALSE(core.refresh_after_video) << "nothing waits for a stopped video to close";
  EXPECT_EQ(core.target, 0u);
  EXPECT_FALSE(core.plan().empty()) << "the prefetch was refreshed at once";
}

}  // namespace
}  // namespace rk::app
