// The controls of the playing video: play / pause, frame steps, seeks by a step and to a
// fraction, the progress and its label, the playback controls' timed visibility, the position
// toast, the playhead subtitles follow, and whether the displayed item is a video.

#include <fmt/format.h>

#include <cmath>

#include "rk-app-core/engine/app_core.h"
#include "rk-decode/decode_entry.h"
#include "rk-source/media_kind.h"

namespace rk::app {

namespace {

using namespace std::chrono_literals;

constexpr Duration kSeekStep = 2s;
constexpr Duration kShiftSeekStep = 10s;
constexpr Duration kControlsShown = 1800ms;

}  // namespace

// Starts, pauses, resumes or replays according to the session's state. A different item, or a
// session that has failed or stopped, opens a new session. Opening, Buffering and Seeking ignore
// the toggle, so pressing it then neither pauses nor queues anything.
void AppCore::toggle_video_playback(std::uint64_t item) {
  if (!video || video->item != item) {
    open_video_session(item);
    return;
  }
  VideoSession& session = video->session;
  switch (session.state()) {
    case VideoSessionState::Opening:
    case VideoSessionState::Buffering:
    case VideoSessionState::Seeking:
      break;
    case VideoSessionState::Failed:
    case VideoSessionState::Stopped:
      open_video_session(item);
      break;
    case VideoSessionState::Playing:
      session.pause(frame_time);
      shell_requests.push_back(shell::PauseVideoAudio{});
      render_frame();
      break;
    case VideoSessionState::Paused: {
      session.resume(frame_time);
      // A seek made while paused may have landed without its position having reached the sound
      // yet. It is handed over here, ahead of the resume request, so the sound starts from the
      // shown picture. Taking the value and clearing the hold keeps tick_video from committing the
      // same landing again.
      const auto landed = std::exchange(video->landed, std::nullopt);
      video->audio_held = false;
      video->last_seek_input.reset();
      if (landed) shell_requests.push_back(shell::SeekVideoAudio{*landed});
      shell_requests.push_back(shell::ResumeVideoAudio{});
      render_frame();
      break;
    }
    case VideoSessionState::Ended:
      // Play is needed here: Keep would read Ended as paused, and the replay would stop on its
      // first picture.
      if (session.seek_to(Duration::zero(), SeekResume::Play)) {
        note_seek_input(*video, frame_time, shell_requests);
      }
      render_frame();
      break;
  }
}

bool AppCore::step_video_frame(std::int32_t step) {
  if (!video || video->item != displayed || is_terminal(video->session.state())) return false;
  VideoSession& session = video->session;
  // step_frame moves forward only from Paused or Ended, so a playing video is paused first.
  if (session.state() == VideoSessionState::Playing) {
    session.pause(frame_time);
    shell_requests.push_back(shell::PauseVideoAudio{});
  }
  FrameStep result = session.step_frame(step > 0, frame_time);
  if (auto* shown = std::get_if<FrameStepShown>(&result)) {
    present_video_frame(shown->frame);
    // The sound is sent straight to the stepped frame, so an older landing must be forgotten.
    // Otherwise tick_video could commit it later and move the sound away from the picture.
    video->landed.reset();
    video->last_seek_input.reset();
    shell_requests.push_back(shell::SeekVideoAudio{shown->frame.time});
    render_frame();
    toast_video_position(shown->frame.time);
  } else if (auto* seeked = std::get_if<FrameStepSeeked>(&result)) {
    // A backward step is a seek whose picture arrives later, so the sound is held until tick_video
    // sees the landing.
    note_seek_input(*video, frame_time, shell_requests);
    toast_video_position(seeked->target);
  }
  // True means the step was taken up for a live video, even when no frame was queued to show.
  return true;
}

void AppCore::seek_video_by_step(bool backward) {
  if (!video) return;
  const Duration step = modifiers.shift ? kShiftSeekStep : kSeekStep;
  // seek_by counts from a seek still in progress, so quick presses add up: three 2 s steps from 0
  // s aim at 6 s.
  const auto target = video->session.seek_by(backward, step, frame_time);
  if (!target) return;
  note_seek_input(*video, frame_time, shell_requests);
  toast_video_position(*target);
}

void AppCore::seek_video_fraction(float fraction) {
  // NaN is refused before the clamp, which would let it through into the duration conversion.
  if (!video || !video->session.duration() || std::isnan(fraction)) return;
  const double share = std::clamp(static_cast<double>(fraction), 0.0, 1.0);
  const auto target = std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(*video->session.duration()) * share);
  if (!video->session.seek_to(target, SeekResume::Keep)) return;
  note_seek_input(*video, frame_time, shell_requests);
  refresh_video_progress_label();
}

std::optional<VideoProgress> AppCore::video_progress() const {
  if (!video || video->item != displayed || is_terminal(video->session.state())) {
    return std::nullopt;
  }
  return video_progress_of(video->session, frame_time);
}

void AppCore::refresh_video_progress_label() {
  const auto progress = video_progress();
  std::optional<std::string> label;
  if (progress) label = progress_label_of(*progress);
  // The label changes by whole seconds: 12.1 s and 12.4 s both read 0:12, so calling this often
  // redraws nothing until the text differs.
  if (label == progress_label) return;
  progress_label = std::move(label);
  if ((info_shown || controls_hide_at) && !panels_hidden) {
    const auto parts = info_line_parts();
    if (parts && !parts->empty()) {
      if (overlay_draws_info_line) {
        queue_refresh_overlay(shell_requests);
      } else {
        refresh_info_line();
      }
    }
  }
}

bool AppCore::poke_playback_controls() {
  // The controls are drawn with the info line: they need its record of the displayed picture.
  if (panels_hidden || !displayed_info) return false;
  const bool were_visible = controls_hide_at.has_value();
  controls_hide_at = frame_time + kControlsShown;
  // Further pokes just move the deadline, 1.8 s from the current frame time; the redraw is needed
  // when the controls go from hidden to shown.
  if (!were_visible) {
    refresh_info_line();
    queue_refresh_overlay(shell_requests);
  }
  return true;
}

void AppCore::toast_video_position(Duration position) {
  // The toast is the last choice: a filled info line or the timed controls take its place.
  if (info_shown && !panels_hidden) {
    const auto parts = info_line_parts();
    if (parts && !parts->empty()) return;
  }
  if (poke_playback_controls()) return;
  std::string text = media_time_text(position);
  if (video && video->session.duration()) {
    text = fmt::format("{} / {}", text, media_time_text(*video->session.duration()));
  }
  show_toast(std::move(text), ToastIcon::None);
}

std::optional<Duration> AppCore::video_playhead() const {
  if (!video || video->item != displayed || is_terminal(video->session.state())) {
    return std::nullopt;
  }
  return playhead_of(video->session, frame_time);
}

std::pair<bool, std::optional<std::uint64_t>> AppCore::current_item_is_video() const {
  if (!displayed) return {false, std::nullopt};
  if (is_video_item(*displayed)) return {true, displayed};
  // An item that is_video_item does not recognise still counts as a video while its own session is
  // live.
  const bool playing =
      video && video->item == *displayed && !is_terminal(video->session.state());
  return {playing, displayed};
}

}  // namespace rk::app
