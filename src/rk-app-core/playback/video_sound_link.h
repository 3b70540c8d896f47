#pragma once
// The shell's side of a video's sound: starts the sound thread for a playback, sends it the
// AudioControl messages the sound requests ask for, and polls its SharedAudioState (every 30 ms
// while the sound is starting or a track switch is pending, every 250 ms otherwise) into the
// VideoAudioReport the session follows.
//
//   link.start(source, session_id, muted);      // StartVideoAudio
//   link.send(AudioPause{});                    // PauseVideoAudio ...
//   if (auto report = link.poll(now)) session.sync_to_audio(*report, now);
//
// Main thread only. Dropping the link (or stop) closes the control channel, which ends the
// thread in order within about 10 ms. The link's end joins its threads, those of sounds stopped
// before too, so none is left playing while the program ends (and its output, its decoder and the
// trace switch it reads are freed).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "rk-app-core/playback/audio_control.h"
#include "rk-app-core/playback/video_session.h"
#include "rk-platform/job_threads.h"

namespace rk::app {

// A settled track switch: its row and whether it took.
struct SettledSwitch {
  std::uint64_t row = 0;
  bool ok = false;
};

class VideoSoundLink {
 public:
  // Replaces any running sound. False when the thread could not start: the caller reports the
  // sound as failed to the session.
  bool start(rk::media::MediaSource source, std::uint64_t session_id, bool muted);
  void stop();
  bool running() const { return control_.has_value(); }
  // Nothing without a running sound; the outcome of the send is not looked at.
  void send(AudioControl message);
  // SwitchVideoAudioTrack for a menu row with its streams. False without a running sound.
  bool switch_track(std::uint64_t row, std::int64_t ff_stream, std::int64_t mf_stream);

  // The report, when a poll is due at `now`.
  std::optional<VideoAudioReport> poll(playback::Instant now);
  // The switch settled by the last poll, taken once.
  std::optional<SettledSwitch> take_settled() { return std::exchange(settled_, std::nullopt); }
  // The active track's streams (ff first, the fallback reader's when ff is -1).
  std::pair<std::int64_t, std::int64_t> active_streams() const;
  const SharedAudioState* shared() const { return shared_.get(); }

 private:
  std::chrono::milliseconds poll_interval() const;

  rk::platform::JobThreads threads_;  // first: joined after the control channel has closed
  std::optional<rk::platform::Sender<AudioControl>> control_;
  std::shared_ptr<SharedAudioState> shared_;
  std::uint64_t session_id_ = 0;
  std::uint64_t switch_counter_ = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pending_;  // seq, row
  std::optional<SettledSwitch> settled_;
  std::optional<playback::Instant> last_poll_;
  std::uint8_t last_state_ = kSoundStarting;
};

// The report kind of a sound state: 0 starting, 1 playing, 2 paused, 5 failed; others 0.
std::uint8_t report_kind(std::uint8_t sound_state);

}  // namespace rk::app
