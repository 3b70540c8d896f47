#pragma once
// VideoSession: the main-thread half of one video playback. The producer thread
// (rk-media/video_producer.h) decodes frames only against credits this session grants; the
// session queues what arrives, keeps the presentation clock, picks the frame due at each tick,
// carries out seeks (each with a new generation, so older frames are dropped on arrival), follows
// the sound clock the shell reports, and notices the end of the stream and decoder failures.
// A frame that is late for the clock (video_playhead.h) is dropped rather than shown late, unless
// no frame has been shown for a second; the clock is published to the producer, which passes
// over late frames before converting them, and their count joins `dropped`.
//
//   auto [session, ends] = VideoSession::create(id, estimate, 199'065'600, 30);
//   spawn_thread(..., [ends] { run_video_producer(request, ends.frames, ends.commands); });
//   every tick: auto poll = session.poll_frame(now);  if (poll.frame) present(*poll.frame);
//
// Every operation takes the current time; the session reads no clock and never blocks. Only the
// main thread touches a session. Dropping it drops both channel ends, which ends the producer.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "rk-media/producer_messages.h"
#include "rk-media/video_playhead.h"
#include "rk-platform/channel.h"

namespace rk::app {

namespace playback {
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;
}  // namespace playback

enum class VideoSessionState : std::uint8_t {
  Opening = 0,
  Buffering = 1,
  Playing = 2,
  Paused = 3,
  Seeking = 4,
  Ended = 5,
  Failed = 6,
  Stopped = 7,
};

// Failed and Stopped: bits 1 and 2 both set.
constexpr bool is_terminal(VideoSessionState state) {
  return (static_cast<std::uint8_t>(state) & 6) == 6;
}

// The presentation clock: running from `anchor_pts` at `anchor_at`, or frozen at `anchor_pts`.
struct PresentationClock {
  std::optional<playback::Instant> anchor_at;
  playback::Duration anchor_pts{0};

  playback::Duration position(playback::Instant now) const;
  void fold_elapsed(playback::Instant now);
  void start(playback::Instant now) { anchor_at = now; }
  void freeze_at(playback::Duration pts) {
    anchor_pts = pts;
    anchor_at.reset();
  }
};

// Kinds of a VideoAudioReport.
inline constexpr std::uint8_t kAudioStarting = 0;
inline constexpr std::uint8_t kAudioPlaying = 1;
inline constexpr std::uint8_t kAudioPaused = 2;
inline constexpr std::uint8_t kAudioFailed = 5;

// The sound's clock as the shell read it from the sound thread.
struct VideoAudioReport {
  playback::Duration position{0};
  std::uint64_t session_id = 0;
  std::uint8_t kind = kAudioStarting;
};

struct FramePoll {
  std::optional<rk::media::ProducerFrame> frame;  // show this now
  std::optional<playback::Duration> landed;       // the first picture after a seek
  bool changed = false;                           // the state changed during the poll
};

struct FrameStepShown {
  rk::media::ProducerFrame frame;
};
struct FrameStepSeeked {
  playback::Duration target{0};
};
struct FrameStepNothing {};
using FrameStep = std::variant<FrameStepShown, FrameStepSeeked, FrameStepNothing>;

enum class SeekResume : std::uint8_t { StayPaused = 0, Play = 1, Keep = 2 };

// What the decoder thread is given.
struct DecoderEnds {
  rk::platform::Sender<rk::media::ProducerMessage> frames;
  rk::platform::Receiver<rk::media::DecoderCommand> commands;
  // The session's clock, so that the producer passes over frames already late.
  std::shared_ptr<const rk::media::VideoPlayhead> playhead{};
};

inline constexpr std::uint64_t kFrameBudgetBytes = 199'065'600;
inline constexpr std::uint64_t kMaxQueuedFrames = 30;

class VideoSession {
 public:
  // Opening, clock frozen at 0, play intent on. No credit yet: the first poll sends them.
  static std::pair<VideoSession, DecoderEnds> create(std::uint64_t session_id,
                                                     std::uint64_t frame_bytes,
                                                     std::uint64_t budget_bytes,
                                                     std::uint64_t max_frames);

  VideoSession(VideoSession&&) noexcept = default;
  VideoSession& operator=(VideoSession&&) noexcept = default;

  FramePoll poll_frame(playback::Instant now);
  // The target used, or none when refused (Opening or terminal). Clamped to duration - 100 ms.
  std::optional<playback::Duration> seek_to(playback::Duration target, SeekResume resume);
  std::optional<playback::Duration> seek_by(bool back, playback::Duration delta,
                                            playback::Instant now);
  FrameStep step_frame(bool forward, playback::Instant now);
  void pause(playback::Instant now);
  void resume(playback::Instant now);
  void stop();
  void sync_to_audio(const VideoAudioReport& report, playback::Instant now);
  playback::Duration position(playback::Instant now) const { return clock_.position(now); }

  VideoSessionState state() const { return state_; }
  const std::optional<playback::Duration>& duration() const { return duration_; }
  const std::optional<playback::Duration>& seek_target() const { return seek_target_; }
  bool started() const { return started_; }
  bool audio_failed() const { return audio_failed_; }
  // Unknown until the header.
  std::optional<bool> has_audio() const { return has_audio_; }
  std::uint64_t dropped() const { return dropped_; }
  std::uint64_t stalls() const { return stalls_; }
  std::uint64_t session_id() const { return session_id_; }
  const std::optional<std::string>& failure() const { return failure_; }
  // For tests and diagnostics.
  std::uint64_t in_flight() const { return in_flight_; }
  std::size_t queued() const { return queue_.size(); }
  std::uint64_t queued_bytes() const { return queued_bytes_; }
  std::uint64_t generation() const { return generation_; }
  std::optional<playback::Duration> frame_interval() const { return frame_interval_; }

 private:
  VideoSession() = default;

  void request_frames();
  // Hands the clock to the producer: running while Playing, standing otherwise.
  void publish_clock();
  // The newest due frame when it may be shown at `now`; a late one only after a long gap.
  bool may_show(const rk::media::ProducerFrame& frame, playback::Duration position,
                playback::Instant now) const;
  // Drains the channel; false when the session became terminal.
  void drain(playback::Instant now, FramePoll& poll);
  void fail(std::string message);
  void release_queue();
  rk::media::ProducerFrame pop_front();
  void note_interval(playback::Duration time);
  enum class Pass { Continue, Done };
  Pass step_state(playback::Instant now, FramePoll& poll);

  rk::platform::Receiver<rk::media::ProducerMessage> frames_;
  rk::platform::Sender<rk::media::DecoderCommand> commands_;
  std::deque<rk::media::ProducerFrame> queue_;
  std::optional<std::string> failure_;
  PresentationClock clock_;
  std::optional<playback::Duration> last_pts_;
  std::optional<playback::Duration> duration_;
  std::optional<VideoAudioReport> last_report_;
  std::optional<playback::Instant> audio_wait_since_;
  std::optional<playback::Duration> seek_target_;
  std::optional<playback::Duration> audio_seek_target_;
  std::optional<playback::Duration> frame_interval_;
  std::optional<playback::Instant> empty_since_;
  std::optional<playback::Instant> last_shown_at_;  // of the last frame Playing showed
  std::shared_ptr<rk::media::VideoPlayhead> playhead_;
  std::uint64_t session_id_ = 0;
  std::uint64_t generation_ = 0;
  std::uint64_t budget_bytes_ = 0;
  std::uint64_t max_frames_ = 0;
  std::uint64_t frame_bytes_ = 1;
  std::uint64_t queued_bytes_ = 0;
  std::uint64_t in_flight_ = 0;
  std::uint64_t dropped_ = 0;  // due at once with a later one, late, or passed over as late
  std::uint64_t stalls_ = 0;
  bool end_of_stream_ = false;
  bool started_ = false;
  bool audio_failed_ = false;
  bool play_intent_ = true;
  std::optional<bool> has_audio_;
  VideoSessionState state_ = VideoSessionState::Opening;
};

// The exact byte length of a frame's pixels in its layout; none on overflow.
std::optional<std::uint64_t> exact_frame_bytes(rk::media::VideoPixelFormat format,
                                               std::uint32_t width, std::uint32_t height);

}  // namespace rk::app
