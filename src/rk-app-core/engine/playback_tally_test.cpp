#include "rk-app-core/engine/playback_tally.h"

#include <gtest/gtest.h>

namespace rk::app {
namespace {

using namespace std::chrono_literals;

// Only spans between frames shown while the same session played count towards real time; a
// frame shown more than 100 ms behind the clock counts as late; the dropped counts are each
// session's last.
TEST(PlaybackTally, CountsRealTimeOnlyWhilePlaying) {
  PlaybackTally tally;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  // Session 1 at half speed: 1 s of media over 2 s of wall.
  tally.note_shown(1, t0, 0ms, 0ms);
  tally.note_shown(1, t0 + 1s, 500ms, 1000ms);  // 500 ms behind the clock
  tally.note_shown(1, t0 + 2s, 1000ms, 1020ms);
  tally.note_dropped(1, 3);
  // Paused for a minute: not counted.
  tally.note_not_playing();
  tally.note_shown(1, t0 + 62s, 1040ms, 1040ms);
  tally.note_dropped(1, 4);
  // Session 2 in real time: 1 s over 1 s; its first frame makes no span with session 1's last.
  tally.note_shown(2, t0 + 63s, 0ms, 0ms);
  tally.note_shown(2, t0 + 64s, 1000ms, 1000ms);
  tally.note_dropped(2, 1);
  EXPECT_EQ(tally.shown, 6u);
  EXPECT_EQ(tally.late, 1u);
  EXPECT_EQ(tally.wall, 3s);
  EXPECT_EQ(tally.media, 2s);
  EXPECT_EQ(format_playback_tally(tally),
            "video playback: 6 frames shown, 5 dropped, 1 shown late; real time kept 0.67 (2.0 s "
            "of media in 3.0 s)\n");
  EXPECT_EQ(format_playback_tally(PlaybackTally{}), "");
}

}  // namespace
}  // namespace rk::app
