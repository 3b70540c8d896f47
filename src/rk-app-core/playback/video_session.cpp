/*
 * Runs one video's state machine: it receives decoded frames over a channel, grants the decoder
 * credits within a frame and byte budget, and picks the frame due by a clock that the sound can
 * correct. poll_frame is the heartbeat: it drains messages, steps the state, asks for more frames
 * and publishes the clock. Seeks raise a generation number so that what was decoded for an older
 * position is ignored. Failed and Stopped are terminal, and calls made after them change nothing.
 */
#include "rk-app-core/playback/video_session.h"

#include <algorithm>
#include <limits>

namespace rk::app {

using namespace std::chrono_literals;
using playback::Duration;
using playback::Instant;
using rk::media::VideoPixelFormat;

namespace {

constexpr Duration kStallAfter = 300ms;
constexpr Duration kAudioWaitLimit = 1s;
constexpr Duration kSeekEndMargin = 100ms;
constexpr Duration kLongestInterval = 500ms;
constexpr Duration kAudioJump = 500ms;
constexpr Duration kAudioSlewStep = 50ms;
constexpr Duration kAudioSeekReached = 1s;
constexpr Duration kUnknownStep = 38ms;
// Added to the measured interval so that a backward step aims just before the previous frame: at
// 40 ms spacing, 1000 ms goes to 955 ms, not 960 ms.
constexpr Duration kStepSlack = 5ms;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

Duration non_negative(Duration d) { return d < Duration::zero() ? Duration::zero() : d; }

}  // namespace

Duration PresentationClock::position(Instant now) const {
  // Without an anchor the clock stands still at anchor_pts. With one it adds the time since, and a
  // now earlier than the anchor counts as zero, so the position never falls below anchor_pts.
  if (!anchor_at) return anchor_pts;
  return anchor_pts + non_negative(now - *anchor_at);
}

void PresentationClock::fold_elapsed(Instant now) {
  // The position must be taken before the anchor is cleared, or the time run since the anchor
  // would be lost.
  anchor_pts = position(now);
  anchor_at.reset();
}

std::optional<std::uint64_t> exact_frame_bytes(VideoPixelFormat format, std::uint32_t width,
                                               std::uint32_t height) {
  // Two 32-bit sides times 8 bytes can exceed 64 bits, so the product is formed in 128 bits and
  // checked afterwards. A 4 by 2 picture takes 32 bytes as Rgba8, 12 as Nv12 and 24 as P010.
  const unsigned __int128 w = width, h = height;
  unsigned __int128 bytes = 0;
  switch (format) {
    case VideoPixelFormat::Rgba8: bytes = w * h * 4; break;
    case VideoPixelFormat::Rgba16F: bytes = w * h * 8; break;
    case VideoPixelFormat::Nv12: bytes = w * h + w * (h / 2); break;
    case VideoPixelFormat::P010: bytes = 2 * (w * h + w * (h / 2)); break;
  }
  if (bytes > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

namespace {

bool frame_is_valid(const rk::media::ProducerFrame& frame) {
  if (frame.width == 0 || frame.height == 0) return false;
  const bool planar =
      frame.format == VideoPixelFormat::Nv12 || frame.format == VideoPixelFormat::P010;
  // The planar formats halve the colour plane in both directions, so odd sides have no exact
  // layout and are refused.
  if (planar && (frame.width % 2 != 0 || frame.height % 2 != 0)) return false;
  const auto exact = exact_frame_bytes(frame.format, frame.width, frame.height);
  return exact && *exact == frame.pixels.size();
}

}  // namespace

std::pair<VideoSession, DecoderEnds> VideoSession::create(std::uint64_t session_id,
                                                          std::uint64_t frame_bytes,
                                                          std::uint64_t budget_bytes,
                                                          std::uint64_t max_frames) {
  auto [frames_tx, frames_rx] = rk::platform::Channel<rk::media::ProducerMessage>::unbounded();
  auto [commands_tx, commands_rx] = rk::platform::Channel<rk::media::DecoderCommand>::unbounded();
  VideoSession session;
  session.frames_ = std::move(frames_rx);
  session.commands_ = std::move(commands_tx);
  session.session_id_ = session_id;
  // At least 1, because Buffering divides the budget by this value.
  session.frame_bytes_ = std::max<std::uint64_t>(frame_bytes, 1);
  session.budget_bytes_ = budget_bytes;
  session.max_frames_ = max_frames;
  session.playhead_ = std::make_shared<rk::media::VideoPlayhead>();
  return {std::move(session),
          DecoderEnds{std::move(frames_tx), std::move(commands_rx), session.playhead_}};
}

// Grants credits while the queued frames plus those in flight stay below max_frames_ and the bytes
// fit the budget. Frames in flight are counted at the expected frame size, queued ones at their
// real size. With 16-byte frames, one queued and one in flight, another credit needs a budget of
// 48 bytes.
void VideoSession::request_frames() {
  if (end_of_stream_ || is_terminal(state_)) return;
  std::uint64_t outstanding = queue_.size() + in_flight_;
  if (outstanding >= max_frames_) return;
  // A frame larger than the whole budget could never be granted by the loop below, so such frames
  // are let through one at a time.
  if (frame_bytes_ > budget_bytes_) {
    if (outstanding == 0 && commands_.send(rk::media::CreditCommand{})) ++in_flight_;
    return;
  }
  while (outstanding < max_frames_) {
    const std::uint64_t total = saturating_add(
        saturating_add(saturating_mul(in_flight_, frame_bytes_), queued_bytes_), frame_bytes_);
    if (total > budget_bytes_) break;
    if (!commands_.send(rk::media::CreditCommand{})) break;
    ++in_flight_;
    ++outstanding;
  }
}

void VideoSession::release_queue() {
  queue_.clear();
  queued_bytes_ = 0;
}

void VideoSession::fail(std::string message) {
  failure_ = std::move(message);
  state_ = VideoSessionState::Failed;
  release_queue();
}

rk::media::ProducerFrame VideoSession::pop_front() {
  rk::media::ProducerFrame frame = std::move(queue_.front());
  queue_.pop_front();
  // The caller must have checked that the queue is not empty. The min keeps the unsigned byte
  // count from wrapping below zero.
  queued_bytes_ -= std::min<std::uint64_t>(queued_bytes_, frame.pixels.size());
  return frame;
}

void VideoSession::note_interval(Duration time) {
  if (last_pts_ && time >= *last_pts_) {
    const Duration d = time - *last_pts_;
    // Repeated times and gaps above 500 ms are no frame spacing, so the earlier interval is kept;
    // step_frame uses it for backward steps.
    if (d > Duration::zero() && d <= kLongestInterval) frame_interval_ = d;
  }
}

void VideoSession::drain(Instant, FramePoll& poll) {
  for (;;) {
    auto message = frames_.try_recv();
    if (!message) {
      // A closed channel is normal once the stream has ended; before that it means the decoder
      // went away, and the session fails.
      if (message.error() == rk::platform::RecvError::Disconnected && !end_of_stream_ &&
          !is_terminal(state_)) {
        fail("video decoder stopped unexpectedly");
        poll.changed = true;
      }
      return;
    }
    if (auto* header = std::get_if<rk::media::ProducerHeader>(&*message)) {
      if (header->session != session_id_) continue;
      duration_ = header->duration;
      has_audio_ = header->has_audio;
      if (header->frame_bytes != 0) frame_bytes_ = header->frame_bytes;
    } else if (auto* frame = std::get_if<rk::media::ProducerFrame>(&*message)) {
      // Tested before the credit is counted back: seek_to has already set in_flight_ to zero, so
      // an older frame must not use up a credit granted since.
      if (frame->session != session_id_ || frame->generation != generation_) continue;
      if (in_flight_ > 0) --in_flight_;
      dropped_ = saturating_add(dropped_, frame->passed_over);
      // An unusable frame has still spent its credit, so in_flight_ is lowered first and
      // request_frames can ask for another.
      if (!frame_is_valid(*frame)) continue;
      queued_bytes_ = saturating_add(queued_bytes_, frame->pixels.size());
      queue_.push_back(std::move(*frame));
    } else if (auto* end = std::get_if<rk::media::ProducerEnd>(&*message)) {
      if (end->session == session_id_ && end->generation == generation_) end_of_stream_ = true;
    } else if (auto* failed = std::get_if<rk::media::ProducerFailed>(&*message)) {
      if (failed->session != session_id_) continue;
      fail(std::move(failed->message));
      poll.changed = true;
      return;
    }
  }
}

// Makes one state change and says whether to go on in the same poll. Continue lets the first frame
// appear without waiting for the next tick: Opening, Buffering and Playing take three passes,
// which is the limit in poll_frame.
VideoSession::Pass VideoSession::step_state(Instant now, FramePoll& poll) {
  switch (state_) {
    case VideoSessionState::Opening:
      if (duration_ || !queue_.empty() || end_of_stream_) {
        state_ = VideoSessionState::Buffering;
        poll.changed = true;
        return Pass::Continue;
      }
      return Pass::Done;

    case VideoSessionState::Seeking:
      // Only frames of the current generation are ever queued.
      if (!queue_.empty() || end_of_stream_) {
        state_ = VideoSessionState::Buffering;
        poll.changed = true;
        return Pass::Continue;
      }
      return Pass::Done;

    case VideoSessionState::Buffering: {
      // A seek that should stay paused needs a single picture: it is shown, reported as the
      // landing, and the session rests in Paused without waiting for the sound.
      if (!queue_.empty() && !play_intent_) {
        rk::media::ProducerFrame frame = pop_front();
        clock_.freeze_at(frame.time);
        last_pts_ = frame.time;
        if (seek_target_) {
          seek_target_.reset();
          poll.landed = frame.time;
        }
        started_ = true;
        // The intent is set back to playing once used; a later seek from Paused clears it again.
        play_intent_ = true;
        state_ = VideoSessionState::Paused;
        poll.changed = true;
        poll.frame = std::move(frame);
        return Pass::Done;
      }
      const std::uint64_t fit = std::min(max_frames_, budget_bytes_ / frame_bytes_);
      // Two frames are wanted before starting, but if the limits leave room for just one, waiting
      // for a second would never end.
      const std::size_t need = fit < 2 ? 1 : 2;
      if (queue_.size() < need && !end_of_stream_) return Pass::Done;
      if (has_audio_.value_or(false) && !audio_failed_) {
        const bool ready = last_report_ && (last_report_->kind == kAudioPlaying ||
                                            last_report_->kind == kAudioPaused);
        if (!ready) {
          // The wait for the sound is bounded: after 1 s without a playing or paused report the
          // picture starts alone.
          if (!audio_wait_since_) audio_wait_since_ = now;
          if (now - *audio_wait_since_ < kAudioWaitLimit) return Pass::Done;
        }
      }
      if (queue_.empty()) {
        seek_target_.reset();
        clock_.fold_elapsed(now);
        state_ = VideoSessionState::Ended;
        poll.changed = true;
        return Pass::Done;
      }
      // After a seek the clock starts from the frame that really arrived, which may differ from
      // the target. After a stall neither branch applies, and the clock goes on from where it was
      // folded.
      if (seek_target_) {
        seek_target_.reset();
        clock_.anchor_pts = queue_.front().time;
        poll.landed = queue_.front().time;
      } else if (!started_) {
        clock_.anchor_pts = queue_.front().time;
      }
      clock_.start(now);
      started_ = true;
      state_ = VideoSessionState::Playing;
      poll.changed = true;
      return Pass::Continue;
    }

    case VideoSessionState::Playing: {
      const Duration position = clock_.position(now);
      if (queue_.empty()) {
        if (end_of_stream_) {
          empty_since_.reset();
          clock_.fold_elapsed(now);
          state_ = VideoSessionState::Ended;
          poll.changed = true;
          return Pass::Done;
        }
        if (!empty_since_) empty_since_ = now;
        // A short gap is ridden out with the clock still running; after 300 ms of empty queue it
        // is stopped, so the position does not run ahead of the picture.
        if (now - *empty_since_ < kStallAfter) return Pass::Done;
        empty_since_.reset();
        ++stalls_;
        clock_.fold_elapsed(now);
        state_ = VideoSessionState::Buffering;
        poll.changed = true;
        return Pass::Done;
      }
      // Takes out all frames that are due and keeps the latest. At 100 ms with frames for 40, 80
      // and 120 ms queued, 80 is the candidate, 40 counts as dropped and 120 stays.
      while (!queue_.empty() && queue_.front().time <= position) {
        rk::media::ProducerFrame frame = pop_front();
        note_interval(frame.time);
        last_pts_ = frame.time;
        if (poll.frame) ++dropped_;  // the earlier one is released by the assignment
        poll.frame = std::move(frame);
      }
      if (poll.frame) {
        if (may_show(*poll.frame, position, now)) {
          last_shown_at_ = now;
        } else {
          poll.frame.reset();
          ++dropped_;
        }
      }
      empty_since_.reset();
      return Pass::Done;
    }

    default:
      return Pass::Done;
  }
}

bool VideoSession::may_show(const rk::media::ProducerFrame& frame, Duration position,
                            Instant now) const {
  if (!rk::media::is_late(frame.time, position)) return true;
  // A late frame is still shown when nothing was shown yet or the last picture is too old, so a
  // slow decoder gives a sparse picture, not a frozen one.
  return !last_shown_at_ || now - *last_shown_at_ >= rk::media::kLongestPictureGap;
}

void VideoSession::publish_clock() {
  // The playhead is shared with the decoder's ends, so it must be told to hold whenever the clock
  // is not running, and again after changes to the anchor.
  if (state_ == VideoSessionState::Playing && clock_.anchor_at) {
    playhead_->run(clock_.anchor_pts, *clock_.anchor_at);
  } else {
    playhead_->hold();
  }
}

FramePoll VideoSession::poll_frame(Instant now) {
  FramePoll poll;
  if (is_terminal(state_)) return poll;
  drain(now, poll);
  if (is_terminal(state_)) {
    publish_clock();
    return poll;
  }
  for (int pass = 0; pass < 3; ++pass) {
    if (step_state(now, poll) == Pass::Done) break;
  }
  // Comes after the state step, because frames taken out there free the room that new credits
  // fill.
  request_frames();
  publish_clock();
  return poll;
}

std::optional<Duration> VideoSession::seek_to(Duration target, SeekResume resume) {
  if (state_ == VideoSessionState::Opening || is_terminal(state_)) return std::nullopt;
  target = non_negative(target);
  if (duration_) {
    // The target stays 100 ms short of the end, so a seek past the end of a 600 s video aims at
    // 599.9 s. Shorter than that margin, it aims at 0.
    const Duration last = *duration_ < kSeekEndMargin ? Duration::zero() : *duration_ - kSeekEndMargin;
    target = std::min(target, last);
  }
  switch (resume) {
    case SeekResume::Play: play_intent_ = true; break;
    case SeekResume::StayPaused: play_intent_ = false; break;
    // In Buffering or Seeking the intent is left alone, so repeated seeks from a paused video
    // still end paused.
    case SeekResume::Keep:
      if (state_ == VideoSessionState::Playing) {
        play_intent_ = true;
      } else if (state_ == VideoSessionState::Paused || state_ == VideoSessionState::Ended) {
        play_intent_ = false;
      }
      break;
  }
  // The generation, queue and credit count are reset together: frames on their way for the old
  // position will be dropped by drain, so their credits no longer count.
  if (generation_ != std::numeric_limits<std::uint64_t>::max()) ++generation_;
  release_queue();
  in_flight_ = 0;
  end_of_stream_ = false;
  empty_since_.reset();
  seek_target_ = target;
  audio_seek_target_ = target;
  clock_.freeze_at(target);
  // Sent before request_frames, so that the new credits follow the seek in the command channel.
  commands_.send(rk::media::SeekCommand{generation_, target});
  state_ = VideoSessionState::Seeking;
  request_frames();
  publish_clock();
  return target;
}

std::optional<Duration> VideoSession::seek_by(bool back, Duration delta, Instant now) {
  // Counting from an unfinished seek's target lets repeated steps add up.
  const Duration base = seek_target_ ? *seek_target_ : clock_.position(now);
  const Duration target = back ? (delta >= base ? Duration::zero() : base - delta) : base + delta;
  return seek_to(target, SeekResume::Keep);
}

FrameStep VideoSession::step_frame(bool forward, Instant now) {
  if (is_terminal(state_)) return FrameStepNothing{};
  if (forward) {
    // Moving forward takes a frame that is already queued; with an empty queue nothing happens and
    // the credits already granted bring the next one.
    if ((state_ != VideoSessionState::Paused && state_ != VideoSessionState::Ended) ||
        queue_.empty()) {
      return FrameStepNothing{};
    }
    rk::media::ProducerFrame frame = pop_front();
    note_interval(frame.time);
    last_pts_ = frame.time;
    clock_.freeze_at(frame.time);
    request_frames();
    return FrameStepShown{std::move(frame)};
  }
  // Going back has no queued frame to use, so it becomes a seek that stays paused. Before an
  // interval has been measured, 38 ms is used.
  const Duration base = seek_target_ ? *seek_target_ : clock_.position(now);
  if (base == Duration::zero()) return FrameStepNothing{};
  const Duration step = frame_interval_ ? *frame_interval_ + kStepSlack : kUnknownStep;
  const Duration target = step >= base ? Duration::zero() : base - step;
  if (auto used = seek_to(target, SeekResume::StayPaused)) return FrameStepSeeked{*used};
  return FrameStepNothing{};
}

void VideoSession::pause(Instant now) {
  if (is_terminal(state_)) return;
  empty_since_.reset();
  // The elapsed time is folded in so the clock stops where it is. The queue is kept, which lets
  // forward steps and resuming go on without a seek.
  clock_.fold_elapsed(now);
  state_ = VideoSessionState::Paused;
  publish_clock();
}

void VideoSession::resume(Instant now) {
  if (is_terminal(state_)) return;
  clock_.start(now);
  state_ = VideoSessionState::Playing;
  // The frame due on resuming is not late for having waited through the pause.
  last_shown_at_.reset();
  publish_clock();
}

void VideoSession::stop() {
  if (is_terminal(state_)) return;
  commands_.send(rk::media::StopCommand{});
  state_ = VideoSessionState::Stopped;
  release_queue();
  publish_clock();
}

// Uses the sound's reports to correct the picture clock and to end Buffering's wait. Reports for
// another session are ignored, since they say nothing about this video.
void VideoSession::sync_to_audio(const VideoAudioReport& report, Instant now) {
  if (is_terminal(state_) || report.session_id != session_id_) return;
  if (report.kind == kAudioFailed) {
    // From here on Buffering no longer waits for the sound, and tick_video will not start it.
    audio_failed_ = true;
    last_report_.reset();
    return;
  }
  if (audio_seek_target_) {
    const Duration gap = report.position > *audio_seek_target_
                             ? report.position - *audio_seek_target_
                             : *audio_seek_target_ - report.position;
    // Until the sound is within 1 s of the seek target it is still reporting the old place, and
    // following it would pull the clock back. The report is stored all the same, because Buffering
    // needs to see that the sound is alive.
    if (gap > kAudioSeekReached) {
      last_report_ = report;
      return;
    }
    audio_seek_target_.reset();
  }
  if (report.kind == kAudioPlaying && state_ == VideoSessionState::Playing) {
    const Duration v = clock_.position(now);
    const Duration diff = report.position > v ? report.position - v : v - report.position;
    // Large differences are jumped, small ones closed by at most 50 ms a report so the motion
    // stays even. With the clock at 10.0 s, a report of 10.6 s sets it to 10.6 s, while 10.2 s
    // moves it to 10.05 s.
    if (diff >= kAudioJump) {
      clock_.anchor_pts = report.position;
      clock_.anchor_at = now;
    } else if (diff > Duration::zero()) {
      const Duration step = std::min(diff, kAudioSlewStep);
      clock_.anchor_pts = report.position > v ? v + step : non_negative(v - step);
      clock_.anchor_at = now;
    }
    publish_clock();
  }
  last_report_ = report;
}

}  // namespace rk::app
