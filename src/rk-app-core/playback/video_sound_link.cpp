/*
 * Keeps the controls of one sound and turns what its thread publishes into reports and settled
 * track switches. Commands go to the thread through a channel, while state, position and switch
 * results come back through atomics in a state both sides own. Each switch carries a sequence
 * number, by which poll recognises its result.
 */
#include "rk-app-core/playback/video_sound_link.h"

#include "rk-app-core/playback/video_audio_thread.h"

namespace rk::app {

using namespace std::chrono_literals;

std::uint8_t report_kind(std::uint8_t sound_state) {
  switch (sound_state) {
    case kSoundPlaying: return kAudioPlaying;
    case kSoundPaused: return kAudioPaused;
    case kSoundFailed: return kAudioFailed;
    default: return kAudioStarting;
  }
}

bool VideoSoundLink::start(rk::media::MediaSource source, std::uint64_t session_id, bool muted) {
  auto [tx, rx] = rk::platform::Channel<AudioControl>::unbounded();
  auto shared = std::make_shared<SharedAudioState>();
  // The members are filled only after the spawn succeeds, so a failed start leaves the link
  // stopped, with nothing to poll.
  stop();
  auto started = threads_.spawn(
      {.name = "rk-video-audio"},
      [request = std::make_shared<VideoAudioRequest>(
           VideoAudioRequest{std::move(source), std::move(rx), shared, muted})](
          const std::atomic<bool>& stop) { run_video_audio(std::move(*request), stop); });
  if (!started) return false;
  control_.emplace(std::move(tx));
  shared_ = std::move(shared);
  session_id_ = session_id;
  switch_counter_ = 0;
  // With no last poll, the first poll of a new sound is due at once.
  last_poll_.reset();
  last_state_ = kSoundStarting;
  return true;
}

void VideoSoundLink::stop() {
  control_.reset();
  shared_.reset();
  pending_.reset();
  settled_.reset();
}

void VideoSoundLink::send(AudioControl message) {
  if (control_) control_->send(std::move(message));
}

bool VideoSoundLink::switch_track(std::uint64_t row, std::int64_t ff_stream,
                                  std::int64_t mf_stream) {
  if (!control_) return false;
  // With no stream to switch to, the switch settles as failed without a message. The result is
  // still true, as the outcome comes through take_settled.
  if (ff_stream < 0 && mf_stream < 0) {
    settled_ = SettledSwitch{row, false};
    return true;
  }
  ++switch_counter_;
  // A newer switch replaces a pending one. After switches 1 and 2, a published 1 settles nothing,
  // and 2 settles the second row.
  pending_.emplace(switch_counter_, row);
  control_->send(AudioSwitchTrack{ff_stream, mf_stream, switch_counter_});
  return true;
}

std::chrono::milliseconds VideoSoundLink::poll_interval() const {
  return (last_state_ == kSoundStarting || pending_) ? 30ms : 250ms;
}

std::optional<VideoAudioReport> VideoSoundLink::poll(playback::Instant now) {
  if (!shared_) return std::nullopt;
  if (last_poll_ && now - *last_poll_ < poll_interval()) return std::nullopt;
  last_poll_ = now;
  last_state_ = shared_->state.load();
  if (pending_) {
    // The acquire load keeps the read of switch_ok from moving ahead of it.
    const std::uint64_t seq = shared_->switch_seq.load(std::memory_order_acquire);
    if (seq >= pending_->first) {
      settled_ = SettledSwitch{pending_->second, shared_->switch_ok.load(std::memory_order_relaxed)};
      // A failed sound settles the switch as not taken, which also ends the fast polling.
      pending_.reset();
    } else if (last_state_ == kSoundFailed) {
      settled_ = SettledSwitch{pending_->second, false};
      pending_.reset();
    }
  }
  return VideoAudioReport{std::chrono::nanoseconds(shared_->position_ns.load()), session_id_,
                          report_kind(last_state_)};
}

std::pair<std::int64_t, std::int64_t> VideoSoundLink::active_streams() const {
  if (!shared_) return {-1, -1};
  return {shared_->ff_stream.load(), shared_->mf_stream.load()};
}

}  // namespace rk::app
