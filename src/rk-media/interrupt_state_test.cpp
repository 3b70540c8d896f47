/*
 * Checks the deadline and cancel rules of InterruptState. The first two tests drive a hand-moved
 * clock and set it before constructing the state, because the constructor reads it; the others run
 * on the default clock.
 */
#include "rk-media/interrupt_state.h"

#include <gtest/gtest.h>

namespace rk::media {
namespace {

// A clock the test moves by hand.
InterruptState::Clock::time_point g_now{};
// NowFn is a plain function pointer, which cannot carry a capture, so the time lives in a global.
InterruptState::Clock::time_point fake_now() { return g_now; }

TEST(InterruptState, DeadlineCountsOnlyWhileArmed) {
  g_now = InterruptState::Clock::time_point{std::chrono::hours(1)};
  InterruptState state(nullptr, &fake_now);
  g_now += std::chrono::minutes(10);  // idle for minutes: nothing armed, nothing interrupts
  EXPECT_EQ(state.elapsed_ms(), 600'000);
  EXPECT_FALSE(state.should_interrupt());
  EXPECT_EQ(ff_interrupt(&state), 0);

  state.arm_deadline(10'000);
  // The 600,000 ms already elapsed plus the window of 10,000.
  EXPECT_EQ(state.deadline_ms(), 610'000);
  g_now += std::chrono::milliseconds(10'000);
  EXPECT_FALSE(state.should_interrupt());  // strictly later only
  g_now += std::chrono::milliseconds(1);
  EXPECT_TRUE(state.should_interrupt());
  EXPECT_EQ(ff_interrupt(&state), 1);
  state.disarm_deadline();
  EXPECT_FALSE(state.should_interrupt());
}

TEST(InterruptState, ClockBeforeCreationCountsAsZero) {
  g_now = InterruptState::Clock::time_point{std::chrono::hours(2)};
  InterruptState state(nullptr, &fake_now);
  // The clock now reads 5 s before creation, so the raw difference is negative.
  g_now -= std::chrono::seconds(5);
  EXPECT_EQ(state.elapsed_ms(), 0);
}

TEST(InterruptState, EitherCancelFlagInterrupts) {
  std::atomic<bool> cancel{false};
  InterruptState state(&cancel);
  EXPECT_FALSE(state.is_cancelled());
  cancel = true;
  EXPECT_TRUE(state.should_interrupt());
  // Cleared so that the checks below depend on the shared flag alone.
  cancel = false;
  auto shared = std::make_shared<std::atomic<bool>>(false);
  state.set_shared_cancel(shared);
  EXPECT_FALSE(state.should_interrupt());
  *shared = true;
  EXPECT_TRUE(state.is_cancelled());
  state.set_shared_cancel(std::make_shared<std::atomic<bool>>(false));  // replaces the old one
  EXPECT_FALSE(state.is_cancelled());
  // Only the test's own pointer is left, so the state has released the replaced flag.
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(InterruptState, ArmedDeadlineDisarmsOnEveryWayOut) {
  InterruptState state;
  {
    ArmedDeadline armed(state, kReadDeadlineMs);
    // Not an exact match, since the real clock may advance between construction and arming.
    EXPECT_GE(state.deadline_ms(), kReadDeadlineMs);
  }
  EXPECT_EQ(state.deadline_ms(), -1);
}

}  // namespace
}  // namespace rk::media
