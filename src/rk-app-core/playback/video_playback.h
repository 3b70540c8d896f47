#pragma once
// One playing video in the core: the VideoPlayback record of AppCore's playback slot, and the
// steps that keep its sound in step with its picture by queueing the sound requests for the
// shell. AppCore's methods (video_playback.cpp in the engine's terms: open, close, tick) call
// these with the frame time; they never block and touch no renderer.
//
// After a seek the sound stays paused until the picture has landed and the seek input has been
// quiet for 250 ms (60 ms when no arrow key is seeking); it is then sought to the landed time.
//
// Main thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "rk-app-core/engine/shell_request.h"
#include "rk-app-core/playback/media_jobs.h"
#include "rk-app-core/playback/video_session.h"

namespace rk::app {

struct VideoPlayback {
  VideoSession session;
  // The first picture after a seek, not yet handed to the sound.
  std::optional<playback::Duration> landed{};
  std::optional<playback::Instant> last_seek_input{};  // a seek the sound has not followed yet
  std::optional<playback::Instant> landed_at{};
  std::optional<playback::Duration> pending_seek{};  // the resume position, once past Opening
  std::shared_ptr<MediaSourceCell> audio_source{};
  std::uint64_t item = 0;
  bool audio_started = false;
  bool audio_held = false;
};

// The "[rk-video] session diag" line's memory.
struct VideoDiagRecord {
  std::optional<playback::Instant> at;
  std::uint64_t session = 0;
  std::uint64_t dropped = 0;
};

struct VideoTickOutcome {
  std::optional<rk::media::ProducerFrame> frame;  // present it, then render
  bool render = false;                            // the state changed: render
  std::optional<std::string> failure;             // empty the slot and toast this
};

// The per-tick step. arrow_seeking: an arrow key is seeking at the start of the tick.
VideoTickOutcome tick_video(VideoPlayback& playback, playback::Instant now, bool arrow_seeking,
                            bool muted, ShellRequestQueue& requests, VideoDiagRecord& diag,
                            std::ostream& diagnostics);

// Where playback resumes next time after stopping at `position`: 2 s before it when it lies at
// least 5 s from the start and more than 5 s before the end; none to forget it.
std::optional<playback::Duration> resume_position_after(playback::Duration position,
                                                        playback::Duration duration);

// A seek the sound must follow later: remembered as input at `now`; pauses the sound once.
void note_seek_input(VideoPlayback& playback, playback::Instant now, ShellRequestQueue& requests);

// The media time of a duration: "m:ss", or "h:mm:ss" past 3599 s; rounded to whole seconds, at
// least 1 s when not zero.
std::string media_time_text(playback::Duration d);

struct VideoProgress {
  std::string elapsed;
  std::optional<std::string> total;
  float fraction = 0.0f;
};

// The session's progress at `now`: the pending seek's target, else the clock.
VideoProgress video_progress_of(const VideoSession& session, playback::Instant now);
// "{}/{}": elapsed and total (empty without one).
std::string progress_label_of(const VideoProgress& progress);
// The media position subtitles follow: the pending seek's target, else the clock.
playback::Duration playhead_of(const VideoSession& session, playback::Instant now);

}  // namespace rk::app
