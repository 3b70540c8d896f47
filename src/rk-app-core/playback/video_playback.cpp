/*
 * Keeps a video's sound in step with its picture and turns media positions into text, fractions
 * and resume points. In tick_video the session is polled first, then a remembered resume seek is
 * applied, a settled landing is committed to the sound, and state changes become sound requests.
 * note_seek_input begins the hold that the commit ends; audio_held, landed and last_seek_input
 * carry it from tick to tick. The order of requests in the queue matters, since the sound must be
 * started before it is paused, and sought before it is resumed.
 */
#include "rk-app-core/playback/video_playback.h"

#include <fmt/format.h>

#include <cmath>

#include "rk-media/media_runtime.h"
#include "rk-media/video_producer.h"
#include "rk-platform/env.h"

namespace rk::app {

using namespace std::chrono_literals;
using playback::Duration;
using playback::Instant;

namespace {

constexpr Duration kCommitQuiet = 250ms;
constexpr Duration kCommitQuietNoArrow = 60ms;
constexpr Duration kDiagEvery = 2s;
constexpr Duration kResumeMargin = 5s;
constexpr Duration kResumeBackoff = 2s;

std::string optional_duration_text(std::optional<Duration> d) {
  return d ? fmt::format("Some({})", rk::media::debug_duration_text(*d)) : std::string("None");
}

}  // namespace

void note_seek_input(VideoPlayback& playback, Instant now, ShellRequestQueue& requests) {
  // A picture landed by an earlier seek is out of date once a new one is made, so it must not be
  // committed.
  playback.landed.reset();
  playback.last_seek_input = now;
  if (!playback.audio_held) {
    playback.audio_held = true;
    requests.push_back(shell::PauseVideoAudio{});
  }
}

VideoTickOutcome tick_video(VideoPlayback& playback, Instant now, bool arrow_seeking, bool muted,
                            ShellRequestQueue& requests, VideoDiagRecord& diag,
                            std::ostream& diagnostics) {
  VideoTickOutcome outcome;
  VideoSession& session = playback.session;
  FramePoll poll = session.poll_frame(now);
  // Read after the poll, so a pending resume seek can go out in the very tick that leaves Opening.
  const VideoSessionState state = session.state();

  if (rk::media::video_diag_enabled() && state == VideoSessionState::Playing) {
    const bool same = diag.at && diag.session == session.session_id();
    if (!same || now - *diag.at >= kDiagEvery) {
      // The growth is counted from the last line of the same session, or from zero for a new one:
      // 12 dropped after 9 prints +3.
      const std::uint64_t growth =
          same ? (session.dropped() > diag.dropped ? session.dropped() - diag.dropped : 0)
               : session.dropped();
      diagnostics << fmt::format("[rk-video] session diag: dropped={} (+{}) rebuf={} pos={:.1f}s\n",
                                 session.dropped(), growth, session.stalls(),
                                 std::chrono::duration<double>(session.position(now)).count());
      diag = {now, session.session_id(), session.dropped()};
    }
  }

  // The remembered resume position, once the session has left Opening.
  bool pause_sound = false;
  bool discard_frame = false;
  if (playback.pending_seek && state != VideoSessionState::Opening) {
    const Duration target = *std::exchange(playback.pending_seek, std::nullopt);
    // A frame from this poll belongs to the place before the resume seek, so showing it would
    // flash the wrong picture.
    discard_frame = true;
    if (session.seek_to(target, SeekResume::Keep)) {
      playback.landed.reset();
      playback.last_seek_input = now;
      if (!playback.audio_held) {
        playback.audio_held = true;
        // The pause is queued further down, after StartVideoAudio, because both can fall in the
        // same tick.
        pause_sound = true;
      }
    }
  }
  if (poll.landed) {
    playback.landed = poll.landed;
    playback.landed_at = now;
  }

  // The sound is told where the picture landed once the seeking has stopped.
  std::optional<Duration> commit;
  bool resume_after_commit = false;
  std::optional<Duration> since_landed, since_input;
  // With the last input at 400 ms, the commit is due from 460 ms, or from 650 ms while an arrow
  // key is seeking. Without a recorded input it is due at once.
  const bool commit_due =
      !playback.last_seek_input || now - *playback.last_seek_input >= kCommitQuiet ||
      (!arrow_seeking && now - *playback.last_seek_input >= kCommitQuietNoArrow);
  if (commit_due && playback.landed) {
    commit = *std::exchange(playback.landed, std::nullopt);
    if (playback.landed_at) since_landed = now - *std::exchange(playback.landed_at, std::nullopt);
    if (playback.last_seek_input) since_input = now - *playback.last_seek_input;
    // Read before the hold is cleared: the sound resumes if the picture is playing and a seek had
    // silenced it. After a seek made while paused it is moved but stays silent.
    resume_after_commit = session.state() == VideoSessionState::Playing && playback.audio_held;
    playback.audio_held = false;
    playback.last_seek_input.reset();
  }

  // has_audio is unknown until the header arrives, so the start waits for it; the flag keeps it to
  // one start for this playback.
  if (!playback.audio_started && !session.audio_failed() && session.has_audio().value_or(false)) {
    playback.audio_started = true;
    requests.push_back(shell::StartVideoAudio{
        playback.audio_source->get().value_or(rk::media::MediaSource{}), session.session_id(),
        muted});
  }
  if (pause_sound) requests.push_back(shell::PauseVideoAudio{});
  if (commit) {
    if (rk::platform::env_value("RK_AV_SYNC")) {
      diagnostics << fmt::format(
          "[rk-avsync] audio seek committed to {:.2f}s — {} after the picture landed, {} after "
          "the last seek input\n",
          std::chrono::duration<double>(*commit).count(), optional_duration_text(since_landed),
          optional_duration_text(since_input));
    }
    requests.push_back(shell::SeekVideoAudio{*commit});
    if (resume_after_commit) requests.push_back(shell::ResumeVideoAudio{});
  }

  if (poll.changed) {
    switch (session.state()) {
      case VideoSessionState::Ended:
        requests.push_back(shell::PauseVideoAudio{});
        break;
      case VideoSessionState::Playing:
        // While the sound is held, the later commit resumes it. A commit in this tick has already
        // queued its own seek and resume.
        if (!commit && !playback.audio_held) requests.push_back(shell::ResumeVideoAudio{});
        break;
      case VideoSessionState::Buffering:
        // Buffering before the first picture is no stall, so it asks for no pause.
        if (session.started() && !playback.audio_held) requests.push_back(shell::PauseVideoAudio{});
        break;
      default:
        break;
    }
  }

  // A frame takes precedence over a plain state change, since presenting it brings its own render.
  if (poll.frame && !discard_frame) {
    outcome.frame = std::move(poll.frame);
  } else if (poll.changed) {
    if (session.state() == VideoSessionState::Failed) {
      outcome.failure = session.failure().value_or("Video playback failed");
      requests.push_back(shell::StopVideoAudio{});
    } else {
      outcome.render = true;
    }
  }
  return outcome;
}

std::optional<Duration> resume_position_after(Duration position, Duration duration) {
  // The duration is checked before the margin is taken off it, so the end limit stays positive. Of
  // 600 s, 594 s gives 592 s while 595 s gives none; 6 s of 8 s gives none, as the limit is 3 s.
  if (position >= kResumeMargin && duration > kResumeMargin &&
      position < duration - kResumeMargin) {
    return position - kResumeBackoff;
  }
  return std::nullopt;
}

std::string media_time_text(Duration d) {
  auto s = static_cast<std::uint64_t>(std::llround(std::chrono::duration<double>(d).count()));
  // A position of 300 ms rounds to 0 but shows as 0:01, so 0:00 is kept for the true start.
  if (s == 0 && d > Duration::zero()) s = 1;
  if (s > 3599) return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

playback::Duration playhead_of(const VideoSession& session, Instant now) {
  return session.seek_target() ? *session.seek_target() : session.position(now);
}

VideoProgress video_progress_of(const VideoSession& session, Instant now) {
  VideoProgress progress;
  const Duration position = playhead_of(session, now);
  progress.elapsed = media_time_text(position);
  if (session.duration() && *session.duration() > Duration::zero()) {
    progress.total = media_time_text(*session.duration());
    const float p = std::chrono::duration<float>(position).count();
    const float d = std::chrono::duration<float>(*session.duration()).count();
    // The clock can run a little past the stated duration, so the fraction is capped at 1. Without
    // a positive duration it stays 0 and nothing is divided.
    progress.fraction = std::min(p / d, 1.0f);
  }
  return progress;
}

std::string progress_label_of(const VideoProgress& progress) {
  return fmt::format("{}/{}", progress.elapsed, progress.total.value_or(""));
}

}  // namespace rk::app
