/*
 * Decides whether a blocking FFmpeg call should be given up, asking the cancel flags first and
 * then a deadline counted from construction.
 */
#include "rk-media/interrupt_state.h"

namespace rk::media {

InterruptState::InterruptState(const std::atomic<bool>* cancel, NowFn now)
    : cancel_(cancel), now_(now), created_at_(now()) {}

std::int64_t InterruptState::elapsed_ms() const {
  const auto elapsed = now_() - created_at_;
  if (elapsed.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void InterruptState::arm_deadline(std::int64_t ms) { deadline_ms_ = elapsed_ms() + ms; }

bool InterruptState::is_cancelled() const {
  return (cancel_ && cancel_->load()) || (shared_cancel_ && shared_cancel_->load());
}

bool InterruptState::should_interrupt() const {
  if (is_cancelled()) return true;
  // Elapsed time is never negative, so a deadline armed with a window of 0 or more cannot equal
  // -1.
  if (deadline_ms_ == -1) return false;
  return elapsed_ms() > deadline_ms_;
}

int ff_interrupt(void* opaque) {
  return static_cast<const InterruptState*>(opaque)->should_interrupt() ? 1 : 0;
}

}  // namespace rk::media
