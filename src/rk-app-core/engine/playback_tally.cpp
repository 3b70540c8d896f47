/*
 * Adds up spans between frames: note_shown compares each frame with the one remembered in last_,
 * and the formatter turns the totals into one line.
 */
#include "rk-app-core/engine/playback_tally.h"

#include <fmt/format.h>

#include "rk-media/video_playhead.h"

namespace rk::app {

void PlaybackTally::note_shown(std::uint64_t session, Instant at, Duration time,
                               Duration position) {
  ++shown;
  if (rk::media::is_late(time, position)) ++late;
  // A backward jump in media time adds nothing to either total, though the frame still becomes the
  // start of the next span.
  if (last_ && last_->session == session && at > last_->at && time >= last_->time) {
    wall += at - last_->at;
    media += time - last_->time;
  }
  last_ = Shown{session, at, time};
}

void PlaybackTally::note_not_playing() { last_.reset(); }

void PlaybackTally::note_dropped(std::uint64_t session, std::uint64_t dropped) {
  // The count is cumulative, so it overwrites: 3 then 4 gives 4, not 7.
  dropped_by_session[session] = dropped;
}

std::string format_playback_tally(const PlaybackTally& tally) {
  if (tally.shown == 0) return {};
  std::uint64_t dropped = 0;
  for (const auto& [session, count] : tally.dropped_by_session) dropped += count;
  const double wall = std::chrono::duration<double>(tally.wall).count();
  const double media = std::chrono::duration<double>(tally.media).count();
  // Without a counted span there is no divisor.
  const std::string kept = wall > 0 ? fmt::format("{:.2f}", media / wall) : std::string("-");
  return fmt::format(
      "video playback: {} frames shown, {} dropped, {} shown late; real time kept {} ({:.1f} s "
      "of media in {:.1f} s)\n",
      tally.shown, dropped, tally.late, kept, media, wall);
}

}  // namespace rk::app
