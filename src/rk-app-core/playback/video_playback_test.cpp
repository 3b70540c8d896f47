/*
 * Drives tick_video and the session beneath it with a fake producer and hand-set times, then
 * checks the sound requests, frames and states that come out. The Core fixture joins the
 * producer's channel ends to the session and clears the request queue before each tick, so counts
 * cover a single tick. Times are offsets from t0, chosen to fall on either side of the quiet and
 * stall limits. The last two tests check the resume limits and the time texts against tables.
 */
#include "rk-app-core/playback/video_playback.h"

#include <gtest/gtest.h>

#include <sstream>

#include "rk-app-core/playback/fake_producer.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using playback::Duration;
using playback::Instant;
using testing::FakeProducer;
using testing::count_of;
using testing::kId;

struct Core {
  Core() {
    auto [session, ends] = VideoSession::create(kId, 16, kFrameBudgetBytes, kMaxQueuedFrames);
    playback.emplace(VideoPlayback{.session = std::move(session),
                                   .audio_source = std::make_shared<MediaSourceCell>()});
    // Set before the first tick, since the start request reads the source from this cell.
    playback->audio_source->set(std::filesystem::path("/videos/clip.mkv"));
    producer.ends = std::move(ends);
  }
  VideoTickOutcome tick(Duration at, bool arrow = false) {
    requests.clear();
    return tick_video(*playback, t0 + at, arrow, false, requests, diag, lines);
  }

  Instant t0 = Instant{} + 100s;
  std::optional<VideoPlayback> playback;
  FakeProducer producer;
  ShellRequestQueue requests;
  VideoDiagRecord diag;
  std::ostringstream lines;
};

TEST(TickVideo, TheResumeSeekWaitsForOpeningAndItsFirstPollShowsNothing) {
  Core core;
  core.playback->pending_seek = 238s;  // stopped at 4:00 last time
  core.tick(0ms);
  EXPECT_TRUE(core.playback->pending_seek);  // still Opening
  core.producer.header(600s, true);
  core.producer.frame(0ms);  // the file's first frame: never shown
  core.producer.frame(40ms);
  // One poll drains the header and both frames and leaves Opening. The session then waits in
  // Buffering for the sound, and the pending seek moves it on to Seeking in the same tick.
  auto outcome = core.tick(10ms);
  EXPECT_FALSE(outcome.frame);
  EXPECT_FALSE(core.playback->pending_seek);
  EXPECT_EQ(core.playback->session.state(), VideoSessionState::Seeking);
  EXPECT_EQ(core.playback->session.seek_target(), 238s);
  EXPECT_EQ(count_of<shell::StartVideoAudio>(core.requests), 1);
  EXPECT_EQ(count_of<shell::PauseVideoAudio>(core.requests), 1);
  const auto& start = std::get<shell::StartVideoAudio>(core.requests[0]);
  EXPECT_EQ(std::get<std::filesystem::path>(start.source), "/videos/clip.mkv");
  EXPECT_EQ(start.session, kId);
  // The landed picture is handed to the sound 60 ms after the seek (no arrow key held).
  core.producer.take_credits();
  // The resume seek raised the generation to 1; frames marked with another generation would be
  // dropped by drain.
  core.producer.frame(238s, 1);
  core.producer.frame(238s + 40ms, 1);
  // A paused report ends Buffering's wait for the sound. Its position of 0 s is far from the 238 s
  // target, so it counts as a sign of life but does not move the clock.
  core.playback->session.sync_to_audio({0s, kId, kAudioPaused}, core.t0 + 20ms);
  outcome = core.tick(20ms);
  ASSERT_TRUE(outcome.frame);
  EXPECT_EQ(outcome.frame->time, 238s);
  EXPECT_EQ(count_of<shell::SeekVideoAudio>(core.requests), 0);
  // The seek was made at 10 ms, so this is 59 ms after it, one short of the 60 ms quiet time.
  core.tick(69ms);
  EXPECT_EQ(count_of<shell::SeekVideoAudio>(core.requests), 0);
  core.tick(70ms);
  ASSERT_EQ(count_of<shell::SeekVideoAudio>(core.requests), 1);
  EXPECT_EQ(std::get<shell::SeekVideoAudio>(core.requests[0]).position, 238s);
  EXPECT_EQ(count_of<shell::ResumeVideoAudio>(core.requests), 1);
  EXPECT_FALSE(core.playback->audio_held);
  core.tick(80ms);
  EXPECT_EQ(count_of<shell::StartVideoAudio>(core.requests), 0);  // once a playback
}

TEST(TickVideo, HeldArrowSeeksCommitAfterAQuarterSecond) {
  Core core;
  core.producer.header(600s);
  core.producer.frame(0ms);
  core.producer.frame(40ms);
  core.tick(0ms);
  ASSERT_EQ(core.playback->session.state(), VideoSessionState::Playing);
  ShellRequestQueue seeks;
  for (int i = 0; i < 3; ++i) {  // every 200 ms while the key is held
    // The seeks add up to 2 s, 4 s and 6 s because each starts from the target before it, and they
    // leave the generation at 3.
    core.playback->session.seek_by(false, 2s, core.t0 + Duration(i * 200ms));
    note_seek_input(*core.playback, core.t0 + Duration(i * 200ms), seeks);
  }
  EXPECT_EQ(count_of<shell::PauseVideoAudio>(seeks), 1);  // the sound paused once
  core.producer.take_credits();
  core.producer.frame(6s, 3);
  core.producer.frame(6s + 40ms, 3);
  // The last input was at 400 ms. With the arrow still held the quiet time is 250 ms, so 649 ms is
  // too early and 650 ms commits.
  core.tick(410ms, true);
  EXPECT_TRUE(core.playback->landed);
  core.tick(649ms, true);
  EXPECT_EQ(count_of<shell::SeekVideoAudio>(core.requests), 0);
  core.tick(650ms, true);
  EXPECT_EQ(count_of<shell::SeekVideoAudio>(core.requests), 1);
}

TEST(TickVideo, StallsEndsAndFailures) {
  Core core;
  core.producer.header(600s);
  core.producer.frame(0ms);
  core.producer.frame(40ms);
  core.tick(0ms);
  core.tick(40ms);
  // This tick first finds the queue empty and starts the stall timer, so the next one measures
  // from 50 ms.
  core.tick(50ms);
  auto outcome = core.tick(400ms);  // empty for 350 ms: a stall
  EXPECT_EQ(core.playback->session.state(), VideoSessionState::Buffering);
  EXPECT_EQ(count_of<shell::PauseVideoAudio>(core.requests), 1);
  EXPECT_TRUE(outcome.render);
  core.producer.frame(80ms);
  core.producer.end();
  // A single frame is enough to leave Buffering here, because the stream has ended and no second
  // one can come.
  core.tick(500ms);
  EXPECT_EQ(count_of<shell::ResumeVideoAudio>(core.requests), 1);
  core.tick(600ms);
  EXPECT_EQ(core.playback->session.state(), VideoSessionState::Ended);
  EXPECT_EQ(count_of<shell::PauseVideoAudio>(core.requests), 1);

  Core failing;
  failing.producer.ends.frames.send(rk::media::ProducerFailed{"video decoder stopped", kId});
  outcome = failing.tick(0ms);
  EXPECT_EQ(outcome.failure, "video decoder stopped");
  EXPECT_EQ(count_of<shell::StopVideoAudio>(failing.requests), 1);
  Core silent;
  // The failure carries another session's id and is ignored. What fails the session is the closed
  // channel, with no end of stream before it.
  silent.producer.ends.frames.send(rk::media::ProducerFailed{"", kId + 1});
  silent.producer.ends.frames.reset();
  EXPECT_EQ(silent.tick(0ms).failure, "video decoder stopped unexpectedly");
}

TEST(ResumePositions, KeptOnlyFromFiveSecondsToFiveBeforeTheEnd) {
  struct Row {
    Duration at;
    std::optional<Duration> kept;
  };
  // The lower limit is included, the upper one is not: 5 s is kept and 595 s is forgotten.
  for (Row row : {Row{3s, std::nullopt}, Row{5s, 3s}, Row{240s, 238s}, Row{594s, 592s},
                  Row{595s, std::nullopt}, Row{597s, std::nullopt}}) {
    EXPECT_EQ(resume_position_after(row.at, 600s), row.kept) << row.at.count();
  }
  EXPECT_EQ(resume_position_after(6s, 8s), std::nullopt);
}

TEST(MediaTime, FormsAndProgress) {
  struct Row {
    Duration d;
    const char* text;
  };
  for (Row row : {Row{0s, "0:00"}, Row{300ms, "0:01"}, Row{59'500ms, "1:00"}, Row{3599s, "59:59"},
                  Row{3600s, "1:00:00"}, Row{3900s, "1:05:00"}}) {
    EXPECT_EQ(media_time_text(row.d), row.text);
  }
  Core core;
  core.producer.header(3900s);
  // The header alone takes the session out of Opening, in which seek_to would refuse the seek.
  core.tick(0ms);
  core.playback->session.seek_to(61'400ms, SeekResume::Keep);
  const VideoProgress progress = video_progress_of(core.playback->session, core.t0);
  EXPECT_EQ(progress.elapsed, "1:01");
  EXPECT_EQ(progress.total, "1:05:00");
  EXPECT_FLOAT_EQ(progress.fraction, 61.4f / 3900.0f);
  EXPECT_EQ(progress_label_of(progress), "1:01/1:05:00");
  EXPECT_EQ(playhead_of(core.playback->session, core.t0), 61'400ms);  // the target during a seek
}

}  // namespace
}  // namespace rk::app
