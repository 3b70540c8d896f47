#pragma once
// VideoPlayhead: the presentation clock of a playing video as its session last set it, shared
// with the producer thread so that the producer can pass over a frame that would reach the
// screen after its time, before it spends a conversion on it.
//
//   session (main thread):   playhead->run(anchor_pts, anchor_at);  or  playhead->hold();
//   producer (its thread):   if (auto due = playhead->due(Clock::now()); due && late(*due)) ...
//
// Any thread; a guarded slot of two values.

#include <chrono>
#include <mutex>
#include <optional>

namespace rk::media {

// A frame this far behind the clock is late: shown now it would lag the sound (or the wall
// clock) by more than viewers notice, so it is passed over.
inline constexpr std::chrono::milliseconds kLateAfter{100};
// Once no frame has gone to the screen for this long, a late one goes anyway, so that a decoder
// that cannot keep up still shows a moving picture.
inline constexpr std::chrono::milliseconds kLongestPictureGap{1000};

class VideoPlayhead {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // The clock runs from `anchor_pts` at `anchor_at`.
  void run(std::chrono::nanoseconds anchor_pts, Instant anchor_at);
  // The clock stands (paused, buffering, seeking, ended): no frame is late.
  void hold();
  // The media position due at `now` while the clock runs; none while it stands.
  std::optional<std::chrono::nanoseconds> due(Instant now) const;

 private:
  mutable std::mutex mutex_;
  std::optional<Instant> anchor_at_;      // guarded by mutex_; none while the clock stands
  std::chrono::nanoseconds anchor_pts_{};  // guarded by mutex_
};

// Whether a frame at `time` is late for the clock at `due`.
bool is_late(std::chrono::nanoseconds time, std::chrono::nanoseconds due);

}  // namespace rk::media
