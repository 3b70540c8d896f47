// AppCore's video playback slot: starting a playback (the session and its decoder thread),
// ending it (remembering where to resume), the per-tick step that shows the due frame and keeps
// the sound in step, and handing a frame to the RenderHost.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-platform/env.h"
#include "rk-platform/thread.h"

namespace rk::app {

namespace {

// One frame's size when no fit size applies: a 4K RGBA8 picture.
constexpr std::uint64_t kUnfittedFrameBytes = 3840ull * 2160 * 4;

// Waiting states such as Opening, Buffering and Seeking count as moving along with Playing; a
// paused session does not.
bool session_moving(VideoSessionState state) {
  return state == VideoSessionState::Opening || state == VideoSessionState::Buffering ||
         state == VideoSessionState::Playing || state == VideoSessionState::Seeking;
}

}  // namespace

// An override other than kLiveMuteNone beats the saved setting: kLiveMuteOn mutes, and another
// override value leaves the sound on.
bool AppCore::live_audio_muted() const {
  return live_mute_override == kLiveMuteNone ? settings.mute_live_audio
                                             : live_mute_override == kLiveMuteOn;
}

bool AppCore::video_moving() const { return video && session_moving(video->session.state()); }

// The old playback is closed first because closing stores its resume position. Reopening the same
// item can then find that position further down.
void AppCore::open_video_session(std::uint64_t item) {
  close_video_session();
  std::optional<rk::media::FrameSize> fit;
  std::uint64_t estimate = kUnfittedFrameBytes;
  if (fit_wanted()) {
    fit = rk::media::FrameSize{fit_viewport->width, fit_viewport->height};
    // The cast comes before the multiplication so the product is formed in 64 bits. A 1920x1080
    // fit gives 8,294,400 bytes, against 33,177,600 for the unfitted frame.
    estimate = std::uint64_t{fit_viewport->width} * fit_viewport->height * 4;
  }
  // The same new id goes to the session and to the decoder's job, and it also keys the tally's
  // entries for this playback.
  const std::uint64_t session_id = ++video_session_counter;
  auto [session, ends] =
      VideoSession::create(session_id, estimate, kFrameBudgetBytes, kMaxQueuedFrames);
  VideoJob job{.ends = std::move(ends),
               .session = session_id,
               .generation = 0,
               .fit = fit,
               .planar_ok = !rk::platform::env_value("RK_VIDEO_NO_PLANAR") && render_host,
               .p010_ok = render_host && render_host->supports_p010()};
  auto cell = std::make_shared<MediaSourceCell>();
  // Detached: the Stop command and the dropped channel ends make it finish on its own.
  auto body = [job = std::make_shared<VideoJob>(std::move(job)), cell, items = source, item,
               path = source->item_path(item),
               name = std::string(source->item_name(item))]() mutable {
    if (path) {
      video_open_thread(std::move(*job), *path);
    } else {
      archive_video_open_thread(std::move(*job), items, item, name, cell);
    }
  };
  // An item with a path has its sound source set before the thread starts. An item without one
  // passes the cell on to the archive thread. The playback below holds the same cell.
  if (const auto path = source->item_path(item)) cell->set(*path);
  auto thread = rk::platform::try_spawn_thread({.name = "rk-video-open"}, std::move(body));
  // The slot is still empty here, since the new playback is placed only once its thread has
  // started.
  if (!thread) {
    show_toast("Video playback failed", ToastIcon::None);
    return;
  }
  thread->detach();

  VideoPlayback playback{.session = std::move(session), .audio_source = std::move(cell),
                         .item = item};
  if (const auto resume = resume_positions.find(item); resume != resume_positions.end()) {
    playback.pending_seek = resume->second;
  }
  video.emplace(std::move(playback));
  playing_item = item;
  request_media_details(item);
  render_frame();
}

void AppCore::close_video_session() {
  if (!video) return;
  // The playback is moved out and the slot emptied first, so the refreshes below already see no
  // video.
  VideoPlayback playback = std::move(*video);
  video.reset();
  VideoSession& session = playback.session;
  if (session.duration()) {
    // A close in the middle of a seek remembers the seek's target, not the position it started
    // from. When no resume position comes back, the old entry is erased and the next opening has
    // no pending seek. With an unknown duration the entry stays untouched.
    const Duration at = session.seek_target().value_or(session.position(frame_time));
    if (const auto resume = resume_position_after(at, *session.duration())) {
      resume_positions[playback.item] = *resume;
    } else {
      resume_positions.erase(playback.item);
    }
  }
  session.stop();
  shell_requests.push_back(shell::StopVideoAudio{});
  refresh_video_progress_label();
  if (controls_hide_at) {
    controls_hide_at.reset();
    queue_refresh_overlay(shell_requests);
  }
  // The flag is cleared as it is read, so a refresh put off during the video runs once.
  if (std::exchange(refresh_after_video, false)) {
    target = playlist.is_empty() ? std::nullopt : std::optional<std::uint64_t>(playlist.current);
    refresh_prefetch();
  }
  paused_by_resize = false;
}

void AppCore::tick_video() {
  if (!video) return;
  const bool arrow_seeking = seek_repeat_at.has_value();
  // The qualified name reaches the free function; a plain tick_video would find this member
  // instead.
  VideoTickOutcome outcome = rk::app::tick_video(*video, frame_time, arrow_seeking,
                                                 live_audio_muted(), shell_requests, video_diag,
                                                 diag());
  // Tallying comes before the branches because it reads the slot, which the failure branch
  // empties.
  if (metrics.enabled) tally_video_tick(outcome);
  // One result is acted on per tick: a frame goes before a failure, and a failure before a bare
  // redraw.
  if (outcome.frame) {
    present_video_frame(*outcome.frame);
    render_frame();
  } else if (outcome.failure) {
    video.reset();
    show_toast(std::move(*outcome.failure), ToastIcon::None);
  } else if (outcome.render) {
    render_frame();
  }
}

// The slot must be filled. Dropped frames are noted in every state, shown ones only while playing.
void AppCore::tally_video_tick(const VideoTickOutcome& outcome) {
  const VideoSession& session = video->session;
  PlaybackTally& tally = metrics.playback;
  tally.note_dropped(session.session_id(), session.dropped());
  if (session.state() != VideoSessionState::Playing) {
    tally.note_not_playing();
  } else if (outcome.frame) {
    tally.note_shown(session.session_id(), frame_time, outcome.frame->time,
                     session.position(frame_time));
  }
}

void AppCore::present_video_frame(const rk::media::ProducerFrame& frame) {
  if (!video) return;
  const std::uint64_t item = video->item;
  if (!displayed_info && displayed == item) {
    if (const auto info = item_infos.find(item); info != item_infos.end()) {
      displayed_info = info->second;
    }
  }
  if (render_host) {
    using rk::media::VideoPixelFormat;
    const std::span<const std::uint8_t> pixels(frame.pixels.data(), frame.pixels.size());
    switch (frame.format) {
      case VideoPixelFormat::Rgba8:
      case VideoPixelFormat::Rgba16F:
        render_host->upload_image(pixels, frame.width, frame.height, frame.colour,
                                  frame.format == VideoPixelFormat::Rgba16F, frame.peak);
        break;
      case VideoPixelFormat::Nv12:
      case VideoPixelFormat::P010: {
        const bool p010 = frame.format == VideoPixelFormat::P010;
        // The luma plane has one byte per pixel for NV12 and two for P010, so 1920x1080 gives
        // 2,073,600 or 4,147,200 bytes. The bytes after it are passed on as chroma.
        const unsigned __int128 luma =
            static_cast<unsigned __int128>(frame.width) * frame.height * (p010 ? 2 : 1);
        // This break leaves only the switch: the frame is not uploaded, yet the item is still
        // marked as displayed.
        if (luma > std::numeric_limits<std::uint64_t>::max()) break;
        // Clamping to the buffer's size keeps the split in range. A buffer shorter than its luma
        // plane gives an empty chroma span.
        const std::size_t y = static_cast<std::size_t>(
            std::min<unsigned __int128>(pixels.size(), luma));
        const rk::render::PlanarFrameInfo info{.peak = frame.peak,
                                               .colour = frame.colour,
                                               .transfer = frame.transfer,
                                               .range = frame.full_range ? std::uint8_t{1}
                                                                         : std::uint8_t{0},
                                               .matrix = frame.matrix,
                                               .p010 = p010};
        render_host->upload_video_frame(pixels.first(y), pixels.subspan(y), frame.width,
                                        frame.height, info);
        break;
      }
    }
  }
  mark_displayed(item);
}

}  // namespace rk::app
