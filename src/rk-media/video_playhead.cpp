/*
 * Extrapolates the media position from one mutex-guarded anchor pair and judges frame times
 * against it.
 */
#include "rk-media/video_playhead.h"

namespace rk::media {

void VideoPlayhead::run(std::chrono::nanoseconds anchor_pts, Instant anchor_at) {
  std::lock_guard lock(mutex_);
  anchor_pts_ = anchor_pts;
  anchor_at_ = anchor_at;
}

void VideoPlayhead::hold() {
  std::lock_guard lock(mutex_);
  anchor_at_.reset();
}

std::optional<std::chrono::nanoseconds> VideoPlayhead::due(Instant now) const {
  std::lock_guard lock(mutex_);
  if (!anchor_at_) return std::nullopt;
  const auto elapsed = now - *anchor_at_;
  // A `now` before the anchor yields the anchor position itself, never an earlier one.
  return anchor_pts_ + (elapsed.count() < 0 ? std::chrono::nanoseconds::zero() : elapsed);
}

bool is_late(std::chrono::nanoseconds time, std::chrono::nanoseconds due) {
  // Exactly 100 ms behind is not late; early frames give a negative difference.
  return due - time > kLateAfter;
}

}  // namespace rk::media
