#pragma once
// The sound of a playing video: the thread "rk-video-audio" opens the video's audio track
// (FFmpeg first, the fallback reader when FFmpeg cannot), keeps the output's queue filled
// (audio_feed.h), obeys the shell's AudioControl messages and publishes its clock and state in
// the SharedAudioState. Another track is opened on a short-lived thread "rk-audio-switch" while
// the old one plays on; the sound thread swaps it in at the current clock position.
//
//   auto [tx, rx] = Channel<AudioControl>::unbounded();
//   spawn_thread({.name = "rk-video-audio"}, [r = VideoAudioRequest{...}]() mutable {
//     run_video_audio(std::move(r)); });
//
// The thread ends in order when every control sender is gone or the stop flag goes up, or on a
// fatal failure (state 3, "video audio (SDL) failed: {}" on standard error). Its only blocking
// point is the wait on the control channel, at most 20 ms while the output plays or a switch is
// pending, so a message takes effect within that time. A pause that lasts a second closes the
// output, and the thread then sleeps until its next message (the stop flag is looked at between
// messages); Play, a track switch or a seek followed by Play opens the output again where the
// sound stood. A track being opened for a switch is waited for before the thread ends.

#include <atomic>

#include "rk-app-core/playback/audio_control.h"
#include "rk-platform/job_threads.h"

namespace rk::app {

void run_video_audio(VideoAudioRequest request,
                     const std::atomic<bool>& stop = rk::platform::kNeverStopped);

}  // namespace rk::app
