#include "rk-app-core/playback/video_session.h"

#include <gtest/gtest.h>

#include "rk-app-core/playback/fake_producer.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using playback::Duration;
using playback::Instant;
using rk::media::CreditCommand;
using rk::media::DecoderCommand;
using rk::media::ProducerMessage;
using rk::media::SeekCommand;
using rk::media::VideoPixelFormat;

using testing::FakeProducer;
using testing::kId;

struct Fixture {
  explicit Fixture(std::uint64_t frame_bytes = 16, std::uint64_t budget = kFrameBudgetBytes,
                   std::uint64_t max_frames = kMaxQueuedFrames) {
    auto [s, ends] = VideoSession::create(kId, frame_bytes, budget, max_frames);
    session.emplace(std::move(s));
    producer.ends = std::move(ends);
  }
  FramePoll poll(Duration at) { return session->poll_frame(t0 + at); }
  // Header with a duration and two frames 40 ms apart, polled into Playing at `at`.
  void start_playing(Duration at = 0ms, std::optional<Duration> duration = 10s) {
    producer.header(duration);
    producer.frame(0ms);
    producer.frame(40ms);
    poll(at);
    ASSERT_EQ(session->state(), VideoSessionState::Playing);
  }

  Instant t0 = Instant{} + 1000s;
  std::optional<VideoSession> session;
  FakeProducer producer;
};

TEST(VideoSession, CreditsStayWithinThirtyFramesAndTheByteBudget) {
  struct Row {
    std::uint64_t estimate;
    std::uint64_t header_bytes;  // 0: the estimate stays
    std::uint64_t credits;
  };
  const Row rows[] = {
      {16, 0, 30},                  // small frames: the frame count binds
      {8'294'400, 0, 24},           // 1920 x 1080 fit: exactly 24 fill 199,065,600
      {33'177'600, 0, 6},           // no fit size: six 4K frames
      {16, 33'177'600, 6},          // the header's exact size replaces the estimate
      {kFrameBudgetBytes + 1, 0, 1},  // a frame beyond the budget: one at a time
      {0, 0, 30},                   // the estimate is at least 1
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.estimate);
    Fixture f(row.estimate);
    f.producer.header(10s, false, row.header_bytes);
    f.poll(0ms);
    EXPECT_EQ(f.producer.take_credits(), row.credits);
    EXPECT_EQ(f.session->in_flight(), row.credits);
  }
  // Queued frames count at their real length: 6 queued 4K frames leave no room, one shown frees
  // one credit.
  Fixture f(33'177'600);
  f.producer.header(10s, false, 33'177'600);
  f.poll(0ms);
  ASSERT_EQ(f.producer.take_credits(), 6u);
  for (int i = 0; i < 6; ++i) f.producer.frame(i * 40ms, 0, 3840, 2160);
  f.poll(0ms);  // Buffering -> Playing, frame 0 due
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);
  EXPECT_EQ(f.session->queued(), 5u);
  EXPECT_EQ(f.producer.take_credits(), 1u);
  EXPECT_EQ(f.session->queued_bytes(), 5u * 33'177'600);
}

TEST(VideoSession, OversizedFramesNeedOnlyOneToPlay) {
  Fixture f(kFrameBudgetBytes + 1);
  f.producer.header(10s);
  f.poll(0ms);
  EXPECT_EQ(f.producer.take_credits(), 1u);
  f.poll(1ms);
  EXPECT_EQ(f.producer.take_credits(), 0u);  // still one outstanding
  f.producer.frame(0ms);
  auto poll = f.poll(2ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);
  ASSERT_TRUE(poll.frame);
  EXPECT_EQ(f.producer.take_credits(), 1u);
}

TEST(VideoSession, OpeningBufferingPlayingAndTheNewestDueFrame) {
  Fixture f;
  EXPECT_FALSE(f.poll(0ms).changed);
  EXPECT_EQ(f.session->state(), VideoSessionState::Opening);
  // No duration: Opening waits for the first frame.
  f.producer.header(std::nullopt);
  f.poll(1ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Opening);
  f.producer.frame(0ms);
  auto poll = f.poll(2ms);
  EXPECT_TRUE(poll.changed);
  EXPECT_EQ(f.session->state(), VideoSessionState::Buffering);  // needs two frames
  EXPECT_FALSE(poll.frame);
  for (int i = 1; i < 4; ++i) f.producer.frame(i * 40ms);
  poll = f.poll(10ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);
  ASSERT_TRUE(poll.frame);
  EXPECT_EQ(poll.frame->time, 0ms);
  // Three frames due at one tick: the newest, two dropped.
  poll = f.poll(10ms + 120ms);
  ASSERT_TRUE(poll.frame);
  EXPECT_EQ(poll.frame->time, 120ms);
  EXPECT_EQ(f.session->dropped(), 2u);
  EXPECT_FALSE(poll.changed);
  EXPECT_EQ(f.session->frame_interval(), 40ms);
  // Without a duration seeks are not clamped.
  EXPECT_EQ(f.session->seek_to(1h, SeekResume::Keep), 1h);
}

// A decoder that falls behind: what arrives after its time is dropped, not shown late, until the
// picture has stood still for a second; the producer sees the clock the session keeps.
TEST(VideoSession, ALateFrameIsDroppedRatherThanShownLate) {
  Fixture f;
  f.start_playing();  // frame 0 shown at 0 ms
  EXPECT_EQ(f.poll(40ms).frame->time, 40ms);
  struct Row {
    Duration frame;    // its time
    Duration polled;   // when it has arrived and the tick looks
    bool shown;
  };
  const Row rows[] = {
      {80ms, 170ms, true},     // 90 ms behind: still in time
      {120ms, 240ms, false},   // 120 ms behind: late
      {260ms, 270ms, true},    // the decoder caught up
      {300ms, 500ms, false},   // behind again ...
      {520ms, 700ms, false},
      {900ms, 1100ms, false},  // ... 830 ms since a frame was shown
      {1100ms, 1280ms, true},  // a second without a picture: a late frame goes anyway
  };
  std::uint64_t dropped = f.session->dropped();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frame / 1ms);
    f.producer.frame(row.frame);
    const FramePoll poll = f.poll(row.polled);
    EXPECT_EQ(poll.frame.has_value(), row.shown);
    if (!row.shown) ++dropped;
    EXPECT_EQ(f.session->dropped(), dropped);
  }
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);

  // Frames the producer passed over as late count as dropped.
  rk::media::ProducerFrame after_passing;
  after_passing.pixels.resize(16);
  after_passing.time = 1300ms;
  after_passing.session = kId;
  after_passing.width = after_passing.height = 2;
  after_passing.passed_over = 5;
  f.producer.ends.frames.send(std::move(after_passing));
  EXPECT_TRUE(f.poll(1300ms).frame);
  EXPECT_EQ(f.session->dropped(), dropped + 5);

  // The producer's view of the clock: running while Playing, standing otherwise.
  const auto& playhead = *f.producer.ends.playhead;
  EXPECT_EQ(playhead.due(f.t0 + 1400ms), f.session->position(f.t0 + 1400ms));
  f.session->pause(f.t0 + 1400ms);
  EXPECT_FALSE(playhead.due(f.t0 + 1500ms));
  f.session->resume(f.t0 + 2000ms);
  EXPECT_EQ(playhead.due(f.t0 + 2100ms), f.session->position(f.t0 + 2100ms));
  f.session->seek_to(5s, SeekResume::Play);
  EXPECT_FALSE(playhead.due(f.t0 + 2200ms));
}

TEST(VideoSession, StallAfterThreeHundredMillisecondsEmptyThenResumesWhereItStopped) {
  Fixture f;
  f.start_playing();
  EXPECT_TRUE(f.poll(40ms).frame);  // both frames shown, queue empty
  f.poll(50ms);                     // empty since 50 ms
  f.poll(349ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);
  auto poll = f.poll(350ms);
  EXPECT_TRUE(poll.changed);
  EXPECT_EQ(f.session->state(), VideoSessionState::Buffering);
  EXPECT_EQ(f.session->stalls(), 1u);
  EXPECT_EQ(f.session->position(f.t0 + 900ms), 350ms);  // frozen
  f.producer.frame(80ms);
  f.producer.frame(120ms);
  f.poll(1000ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);
  EXPECT_EQ(f.session->position(f.t0 + 1010ms), 360ms);  // continues from the frozen position
}

TEST(VideoSession, EndAfterTheLastFramesThenEndedWithTheClockFrozen) {
  Fixture f;
  f.start_playing();
  f.producer.end();
  EXPECT_TRUE(f.poll(40ms).frame);
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);
  auto poll = f.poll(60ms);
  EXPECT_TRUE(poll.changed);
  EXPECT_EQ(f.session->state(), VideoSessionState::Ended);
  EXPECT_EQ(f.session->position(f.t0 + 5s), 60ms);
  EXPECT_EQ(f.producer.take_credits() > 0, true);
  f.poll(70ms);
  EXPECT_EQ(f.producer.take_credits(), 0u);  // no credits after the end
  // Dropping the sender after End is harmless.
  f.producer.ends.frames.reset();
  f.poll(80ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Ended);
  // Ended is not terminal: a restart from 0 decodes again.
  EXPECT_EQ(f.session->seek_to(0ms, SeekResume::Play), 0ms);
}

TEST(VideoSession, AudioReportsSlewJumpOrAreIgnored) {
  struct Row {
    Duration offset;  // the sound's position minus the clock
    std::uint64_t session;
    Duration moved;   // how far the clock moves
  };
  const Row rows[] = {
      {30ms, kId, 30ms},     {80ms, kId, 50ms},      {-30ms, kId, -30ms},
      {-80ms, kId, -50ms},   {-600ms, kId, -600ms},  {600ms, kId, 600ms},
      {0ms, kId, 0ms},       {80ms, kId + 1, 0ms},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset.count());
    Fixture f;
    f.start_playing(0ms, 100s);
    const Instant now = f.t0 + 2s;
    const Duration v = f.session->position(now);
    ASSERT_EQ(v, 2s);
    f.session->sync_to_audio({v + row.offset, row.session, kAudioPlaying}, now);
    EXPECT_EQ(f.session->position(now), v + row.moved);
    EXPECT_EQ(f.session->position(now + 1s), v + row.moved + 1s);  // still running
  }
  // A Paused report does not move a playing clock.
  Fixture f;
  f.start_playing();
  f.session->sync_to_audio({1s, kId, kAudioPaused}, f.t0 + 100ms);
  EXPECT_EQ(f.session->position(f.t0 + 100ms), 100ms);
}

TEST(VideoSession, AfterASeekTheSoundIsFollowedOnlyOnceItIsNearTheTarget) {
  Fixture f;
  f.start_playing(0ms, 100s);
  ASSERT_EQ(f.session->seek_to(60s, SeekResume::Keep), 60s);
  f.producer.take_credits();
  f.producer.frame(60s, 1);
  f.producer.frame(60s + 40ms, 1);
  f.poll(100ms);
  ASSERT_EQ(f.session->state(), VideoSessionState::Playing);
  const Instant now = f.t0 + 200ms;
  f.session->sync_to_audio({10s, kId, kAudioPlaying}, now);
  EXPECT_EQ(f.session->position(now), 60s + 100ms);
  f.session->sync_to_audio({60s + 130ms, kId, kAudioPlaying}, now);  // reached: followed
  EXPECT_EQ(f.session->position(now), 60s + 130ms);
}

TEST(VideoSession, SoundGateWaitsOneSecondOncePerSession) {
  Fixture f;
  f.producer.header(10s, true);
  f.producer.frame(0ms);
  f.producer.frame(40ms);
  f.poll(0ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Buffering);
  f.poll(999ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Buffering);
  f.poll(1000ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);
  // The stall later does not wait for the sound again.
  f.poll(1040ms);
  f.poll(1100ms);
  f.poll(1400ms);
  ASSERT_EQ(f.session->state(), VideoSessionState::Buffering);
  f.producer.frame(80ms);
  f.producer.frame(120ms);
  f.poll(1500ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);

  // A ready sound report lets it play at once; a failed one too.
  for (std::uint8_t kind : {kAudioPaused, kAudioFailed}) {
    Fixture g;
    g.producer.header(10s, true);
    g.producer.frame(0ms);
    g.producer.frame(40ms);
    g.session->sync_to_audio({0ms, kId, kind}, g.t0);
    g.poll(10ms);
    EXPECT_EQ(g.session->state(), VideoSessionState::Playing);
    EXPECT_EQ(g.session->audio_failed(), kind == kAudioFailed);
  }
}

TEST(VideoSession, SeeksRefusedWhileOpeningAndClampedToTheEnd) {
  Fixture f;
  EXPECT_EQ(f.session->seek_to(1s, SeekResume::Keep), std::nullopt);
  f.producer.take_credits();
  EXPECT_TRUE(f.producer.seeks.empty());
  f.producer.header(10s);
  f.poll(0ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Buffering);
  struct Row {
    Duration target;
    Duration used;
  };
  for (Row row : {Row{5s, 5s}, Row{10s, 9900ms}, Row{1h, 9900ms}, Row{0s, 0s}}) {
    EXPECT_EQ(f.session->seek_to(row.target, SeekResume::Keep), row.used);
    EXPECT_EQ(f.session->state(), VideoSessionState::Seeking);
  }
  f.producer.take_credits();
  ASSERT_EQ(f.producer.seeks.size(), 4u);
  EXPECT_EQ(f.producer.seeks.back().generation, 4u);
  EXPECT_EQ(f.producer.seeks[1].position, 9900ms);
  // A very short video clamps to 0.
  Fixture g;
  g.producer.header(50ms);
  g.poll(0ms);
  EXPECT_EQ(g.session->seek_to(1s, SeekResume::Keep), 0ms);
}

TEST(VideoSession, OldGenerationsAreDroppedAndTheSeekLands) {
  Fixture f;
  f.start_playing();
  f.producer.take_credits();
  ASSERT_EQ(f.session->seek_to(5s, SeekResume::Keep), 5s);
  EXPECT_EQ(f.session->in_flight(), 30u);  // credits granted again after the reset
  f.producer.frame(80ms, 0);               // the old generation: dropped, credit untouched
  f.producer.end(0);
  f.poll(10ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Seeking);
  EXPECT_EQ(f.session->in_flight(), 30u);
  f.producer.frame(5s, 1);
  f.producer.frame(5s + 40ms, 1);
  auto poll = f.poll(20ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Playing);
  ASSERT_TRUE(poll.frame);
  EXPECT_EQ(poll.landed, 5s);
  EXPECT_EQ(poll.frame->time, 5s);
  EXPECT_FALSE(f.session->seek_target());
}

TEST(VideoSession, PausedSeekShowsTheFirstFramePausedAndStepsBack) {
  Fixture f;
  f.start_playing();
  f.session->pause(f.t0 + 40ms);
  ASSERT_EQ(f.session->state(), VideoSessionState::Paused);
  EXPECT_EQ(f.session->seek_to(2s, SeekResume::Keep), 2s);
  f.producer.frame(2s, 1);
  auto poll = f.poll(50ms);
  EXPECT_EQ(f.session->state(), VideoSessionState::Paused);
  ASSERT_TRUE(poll.frame);
  EXPECT_EQ(poll.landed, 2s);
  // Forward steps pop queued frames and set the interval.
  f.producer.frame(2s + 40ms, 1);
  f.poll(60ms);
  auto step = f.session->step_frame(true, f.t0 + 70ms);
  ASSERT_TRUE(std::holds_alternative<FrameStepShown>(step));
  EXPECT_EQ(f.session->frame_interval(), 40ms);
  EXPECT_EQ(f.session->position(f.t0 + 1s), 2s + 40ms);
  EXPECT_TRUE(std::holds_alternative<FrameStepNothing>(f.session->step_frame(true, f.t0 + 80ms)));
  // Back: interval + 5 ms.
  step = f.session->step_frame(false, f.t0 + 90ms);
  ASSERT_TRUE(std::holds_alternative<FrameStepSeeked>(step));
  EXPECT_EQ(std::get<FrameStepSeeked>(step).target, 2s + 40ms - 45ms);
  // A pending seek is the base of the next step.
  step = f.session->step_frame(false, f.t0 + 95ms);
  EXPECT_EQ(std::get<FrameStepSeeked>(step).target, 2s + 40ms - 90ms);
}

TEST(VideoSession, BackStepsWithoutAnIntervalAndFromZero) {
  Fixture f;
  f.producer.header(10s);
  f.producer.frame(0ms);
  f.producer.frame(600ms);  // too far apart to be an interval
  f.poll(0ms);
  f.poll(600ms);
  f.session->pause(f.t0 + 700ms);
  EXPECT_FALSE(f.session->frame_interval());
  auto step = f.session->step_frame(false, f.t0 + 700ms);
  EXPECT_EQ(std::get<FrameStepSeeked>(step).target, 700ms - 38ms);
  Fixture g;
  g.producer.header(10s);
  g.poll(0ms);
  EXPECT_TRUE(std::holds_alternative<FrameStepNothing>(g.session->step_frame(false, g.t0)));
}

TEST(VideoSession, FailuresDisconnectionAndInvalidFrames) {
  {  // Another session's failure is ignored; its own fails even a paused session.
    Fixture f;
    f.start_playing();
    f.session->pause(f.t0 + 10ms);
    f.producer.ends.frames.send(rk::media::ProducerFailed{"other", kId + 1});
    f.poll(20ms);
    EXPECT_EQ(f.session->state(), VideoSessionState::Paused);
    f.producer.ends.frames.send(rk::media::ProducerFailed{"couldn't read it", kId});
    auto poll = f.poll(30ms);
    EXPECT_TRUE(poll.changed);
    EXPECT_EQ(f.session->state(), VideoSessionState::Failed);
    EXPECT_EQ(f.session->failure(), "couldn't read it");
    EXPECT_EQ(f.session->queued(), 0u);
    // Terminal: everything is ignored.
    EXPECT_FALSE(f.poll(40ms).changed);
    EXPECT_EQ(f.session->seek_to(1s, SeekResume::Play), std::nullopt);
  }
  {  // The producer vanishing without End.
    Fixture f;
    f.start_playing();
    f.producer.ends.frames.reset();
    auto poll = f.poll(10ms);
    EXPECT_TRUE(poll.changed);
    EXPECT_EQ(f.session->state(), VideoSessionState::Failed);
    EXPECT_EQ(f.session->failure(), "video decoder stopped unexpectedly");
  }
  {  // Invalid frames consume their credit and are dropped.
    Fixture f;
    f.producer.header(10s);
    f.poll(0ms);
    ASSERT_EQ(f.session->in_flight(), 30u);
    f.producer.frame(0ms, 0, 0, 2);                                  // zero width
    f.producer.frame(0ms, 0, 3, 2, VideoPixelFormat::Nv12, 9);       // odd planar width
    f.producer.frame(0ms, 0, 2, 2, VideoPixelFormat::Rgba8, 15);     // wrong length
    f.producer.frame(0ms, 0, 4, 2, VideoPixelFormat::Nv12, 12);      // right: 8 + 4
    f.producer.frame(0ms, 0, 4, 2, VideoPixelFormat::P010, 24);      // right: 2 x 12
    f.producer.frame(0ms, 0, 2, 2, VideoPixelFormat::Rgba16F, 32);   // right
    f.producer.frame(0ms, 0, 2, 2, VideoPixelFormat::Rgba8, 16, kId + 1);  // other session
    f.session->pause(f.t0);  // keeps the frames queued
    f.poll(1ms);
    EXPECT_EQ(f.session->queued(), 3u);
    EXPECT_EQ(f.session->in_flight(), 27u);  // six consumed; the 3 queued count as outstanding
  }
  {  // stop sends Stop once and releases the queue.
    Fixture f;
    f.start_playing();
    f.session->stop();
    f.session->stop();
    f.producer.take_credits();
    EXPECT_EQ(f.producer.stops, 1);
    EXPECT_EQ(f.session->state(), VideoSessionState::Stopped);
  }
}

TEST(VideoSession, ExactFrameBytesAndOverflow) {
  EXPECT_EQ(exact_frame_bytes(VideoPixelFormat::Rgba8, 1920, 1080), 8'294'400u);
  EXPECT_EQ(exact_frame_bytes(VideoPixelFormat::Nv12, 1920, 1080), 3'110'400u);
  EXPECT_EQ(exact_frame_bytes(VideoPixelFormat::P010, 1920, 1080), 6'220'800u);
  EXPECT_EQ(exact_frame_bytes(VideoPixelFormat::Rgba16F, 4, 4), 128u);
  EXPECT_TRUE(exact_frame_bytes(VideoPixelFormat::Rgba16F, 0xFFFFFFFF, 0xFFFFFFFF).has_value() ==
              false);
}

}  // namespace
}  // namespace rk::app
