#pragma once
// What the videos played put on screen, kept for the exit report when the metrics option is
// given: frames shown, frames dropped (due at once with a later one, late, or passed over by the
// producer), frames shown late, and how much media time the picture covered per second of wall
// time while it played. Main thread only (a field of the metrics store).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace rk::app {

struct PlaybackTally {
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // A frame put on screen at `at` while its session plays; `position` is the clock then.
  void note_shown(std::uint64_t session, Instant at, Duration time, Duration position);
  // A tick at which the session did not play (paused, buffering, seeking, ended): the span
  // between the frames on either side is not counted.
  void note_not_playing();
  // The session's count of frames dropped so far.
  void note_dropped(std::uint64_t session, std::uint64_t dropped);

  std::uint64_t shown = 0;
  std::uint64_t late = 0;
  Duration wall{0};   // between consecutive frames shown while playing
  Duration media{0};  // how far their times moved over that wall time
  std::map<std::uint64_t, std::uint64_t> dropped_by_session;

 private:
  struct Shown {
    std::uint64_t session = 0;
    Instant at;
    Duration time{0};
  };
  std::optional<Shown> last_;
};

// "video playback: N frames shown, N dropped, N shown late; real time kept 0.98 (19.6 s of
// media in 20.0 s)"; empty when no frame was shown.
std::string format_playback_tally(const PlaybackTally& tally);

}  // namespace rk::app
