#pragma once
// The answer to FFmpeg's interrupt callback for one opened input: a cancel flag the owner may
// share with another thread, and a watchdog deadline armed around each call that may block.
//
//   InterruptState state(cancel);                  // registered as the callback's opaque
//   { ArmedDeadline armed(state, 10'000); av_read_frame(...); }  // AVERROR_EXIT after 10 s
//
// The owner of the input arms, disarms and attaches flags on its own thread; FFmpeg calls the
// callback on that same thread. Other threads only set the cancel flags (atomics). The state's
// address must stay fixed while FFmpeg holds it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace rk::media {

class InterruptState {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFn = Clock::time_point (*)();

  // The clock is injectable for tests; the deadline starts unarmed.
  explicit InterruptState(const std::atomic<bool>* cancel = nullptr, NowFn now = &Clock::now);
  InterruptState(const InterruptState&) = delete;
  InterruptState& operator=(const InterruptState&) = delete;

  // Whole milliseconds since the state was made (0 when the clock reads earlier).
  std::int64_t elapsed_ms() const;
  // The deadline becomes elapsed_ms() + ms.
  void arm_deadline(std::int64_t ms);
  void disarm_deadline() { deadline_ms_ = -1; }
  std::int64_t deadline_ms() const { return deadline_ms_; }
  // Attaches a flag another thread may set; replaces (and releases) an earlier one.
  void set_shared_cancel(std::shared_ptr<std::atomic<bool>> flag) {
    shared_cancel_ = std::move(flag);
  }
  bool is_cancelled() const;
  // What the callback answers: cancelled, or armed and strictly past the deadline.
  bool should_interrupt() const;

 private:
  const std::atomic<bool>* cancel_;
  std::shared_ptr<std::atomic<bool>> shared_cancel_;
  std::int64_t deadline_ms_ = -1;  // after created_at_; -1 = none
  NowFn now_;
  Clock::time_point created_at_;
};

// FFmpeg's interrupt callback (AVIOInterruptCB); opaque is an InterruptState.
int ff_interrupt(void* opaque);

// Arms the deadline for one call and disarms it on every way out.
class ArmedDeadline {
 public:
  ArmedDeadline(InterruptState& state, std::int64_t ms) : state_(state) { state_.arm_deadline(ms); }
  ~ArmedDeadline() { state_.disarm_deadline(); }
  ArmedDeadline(const ArmedDeadline&) = delete;
  ArmedDeadline& operator=(const ArmedDeadline&) = delete;

 private:
  InterruptState& state_;
};

// The watchdog windows of the readers.
inline constexpr std::int64_t kOpenDeadlineMs = 20'000;
inline constexpr std::int64_t kReadDeadlineMs = 10'000;

}  // namespace rk::media
