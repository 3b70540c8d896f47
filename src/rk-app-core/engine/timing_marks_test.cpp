/*
 * Drives the marks with made-up instants, offsets from a default time point, so no test sleeps or
 * reads the clock and the expected milliseconds are exact. Each case builds its own Marks and
 * checks the text written to the string stream, and in several cases the stage samples too.
 */
#include "rk-app-core/engine/timing_marks.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rk::app {
namespace {

using std::chrono::milliseconds;

// The marks and the metrics store have separate switches; both are turned on here.
struct Marks {
  Marks() {
    marks.enabled = true;
    metrics.enabled = true;
  }
  TimingMarks marks;
  MetricsStore metrics;
  std::ostringstream err;
  Instant t0{};
};

// Only the marks are switched off. The store stays enabled, so its empty stages show that the
// marks recorded nothing.
TEST(TimingMarks, OffWithoutThePerfSwitch) {
  Marks m;
  m.marks.enabled = false;
  m.marks.start_open(m.t0);
  m.marks.set_target(3);
  m.marks.start_resize(m.t0);
  m.marks.on_displayed(m.t0 + milliseconds(5), m.metrics, m.err);
  m.marks.note_cached(1, m.t0, m.metrics, m.err);
  EXPECT_EQ(m.err.str(), "");
  EXPECT_TRUE(m.metrics.stages.empty());
}

TEST(TimingMarks, TheOpenLineComesFirstAndAResizeWaitsForTheNextDisplay) {
  Marks m;
  m.marks.start_open(m.t0);
  m.marks.start_resize(m.t0 + milliseconds(10));
  m.marks.start_resize(m.t0 + milliseconds(20));  // restarts the resize mark
  // Ends the open mark alone; the resize restarted at 20 stays pending, and the display at 50
  // reports 50 - 20 = 30 ms. The one at 60 finds nothing left to end.
  m.marks.on_displayed(m.t0 + milliseconds(42), m.metrics, m.err);
  EXPECT_EQ(m.err.str(), "[perf] open->first-photo: 42 ms\n");
  m.marks.on_displayed(m.t0 + milliseconds(50), m.metrics, m.err);
  m.marks.on_displayed(m.t0 + milliseconds(60), m.metrics, m.err);
  EXPECT_EQ(m.err.str(), "[perf] open->first-photo: 42 ms\n[perf] resize->on-screen: 30 ms\n");
  EXPECT_EQ(m.metrics.stages.at(stage::kResizeToOnScreen), std::vector<double>{30.0});
  EXPECT_EQ(m.metrics.stages.at(stage::kOpenToFirstPhoto), std::vector<double>{42.0});
}

// The launch's first picture on the window before its listing is installed: the first-photo
// mark ends then, and the install that follows is no second first photo.
TEST(TimingMarks, TheFirstPresentEndsTheFirstPhotoMark) {
  Marks m;
  m.marks.start_open(m.t0);
  m.marks.on_first_present(m.t0 + milliseconds(76), m.metrics, m.err);
  // The pending flag is already cleared and no resize was started, so this display adds no line.
  m.marks.on_displayed(m.t0 + milliseconds(320), m.metrics, m.err);
  EXPECT_EQ(m.err.str(), "[perf] open->first-photo: 76 ms\n");
  EXPECT_EQ(m.metrics.stages.at(stage::kOpenToFirstPhoto), std::vector<double>{76.0});
  // Without an open there is nothing to end.
  Marks none;
  none.marks.on_first_present(none.t0, none.metrics, none.err);
  EXPECT_EQ(none.err.str(), "");
}

TEST(TimingMarks, AllCachedCountsDistinctItemsOnce) {
  Marks m;
  m.marks.start_open(m.t0);
  m.marks.set_target(2);
  m.marks.note_cached(4, m.t0 + milliseconds(5), m.metrics, m.err);
  // A repeated item leaves the set at one entry, below the target of 2. Item 9 completes it at
  // 1500 ms, and item 10 then stops at the all_cached_reported check.
  m.marks.note_cached(4, m.t0 + milliseconds(6), m.metrics, m.err);
  EXPECT_EQ(m.err.str(), "");
  m.marks.note_cached(9, m.t0 + milliseconds(1500), m.metrics, m.err);
  m.marks.note_cached(10, m.t0 + milliseconds(1600), m.metrics, m.err);
  EXPECT_EQ(m.err.str(), "[perf] open->all-cached (2 photos): 1500 ms\n");
  // An empty list sets no target: no line.
  Marks empty;
  empty.marks.start_open(empty.t0);
  empty.marks.set_target(0);
  empty.marks.note_cached(0, empty.t0, empty.metrics, empty.err);
  EXPECT_EQ(empty.err.str(), "");
}

TEST(TimingMarks, AStartInTheFutureCountsAsZero) {
  // The start is 5 ms after the end, so the difference is clamped to zero; the next case checks
  // that a fraction is cut off, not rounded up.
  EXPECT_EQ(elapsed_whole_ms(Instant{} + milliseconds(5), Instant{}), 0u);
  EXPECT_EQ(elapsed_whole_ms(Instant{}, Instant{} + std::chrono::microseconds(2999)), 2u);
}

}  // namespace
}  // namespace rk::app
