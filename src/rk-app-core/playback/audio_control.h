#pragma once
// What the shell and a video's sound thread ("rk-video-audio", video_audio_thread.h) share: the
// control messages one way, and the sound's clock and state the other, in atomics the shell
// polls without locking.
//
// SharedAudioState: written only by the sound thread, read by the shell. `switch_ok` is stored
// before `switch_seq` (release), and the shell loads `switch_seq` (acquire) before `switch_ok`,
// so a new sequence number comes with its outcome.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>

#include "rk-media/media_source.h"
#include "rk-platform/channel.h"

namespace rk::app {

struct AudioPlay {};
struct AudioPause {};
struct AudioSetMuted {
  bool muted = false;
};
struct AudioSeek {
  std::chrono::nanoseconds position{0};
};
struct AudioSwitchTrack {
  std::int64_t ff_stream = -1;  // FFmpeg stream index, -1 none
  std::int64_t mf_stream = -1;  // the platform reader's stream index, -1 none
  std::uint64_t seq = 0;
};
using AudioControl = std::variant<AudioPlay, AudioPause, AudioSetMuted, AudioSeek, AudioSwitchTrack>;

// SharedAudioState::state.
inline constexpr std::uint8_t kSoundStarting = 0;
inline constexpr std::uint8_t kSoundPlaying = 1;
inline constexpr std::uint8_t kSoundPaused = 2;  // ready, output stopped
inline constexpr std::uint8_t kSoundFailed = 3;

struct SharedAudioState {
  std::atomic<std::uint64_t> position_ns{0};
  std::atomic<std::int64_t> ff_stream{-1};
  std::atomic<std::int64_t> mf_stream{-1};
  std::atomic<std::uint64_t> switch_seq{0};
  std::atomic<std::uint8_t> state{kSoundStarting};
  std::atomic<bool> switch_ok{false};
};

// What the sound thread is started with.
struct VideoAudioRequest {
  rk::media::MediaSource source;
  rk::platform::Receiver<AudioControl> control;
  std::shared_ptr<SharedAudioState> shared;
  bool muted = false;
};

}  // namespace rk::app
