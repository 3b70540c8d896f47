#pragma once
// The open and resize timing marks: how long from opening something until its first picture is
// on screen, from a viewport change until the picture is back, and from opening until every
// item of the list has landed at full quality. Taken only with RK_PERF; each ends in a "[perf]"
// line on stderr and a stage sample in the metrics store.
//
// Main thread only (a record inside the application core). Times are the frame instants of
// the events being handled, never fresh clock readings.

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <unordered_set>
#include <utility>

#include "rk-app-core/engine/metrics.h"

namespace rk::app {

using Instant = std::chrono::steady_clock::time_point;

struct TimingMarks {
  bool enabled = false;  // RK_PERF, set once at start-up
  std::optional<Instant> open_at;
  bool first_photo_pending = false;
  std::optional<Instant> resize_at;
  std::unordered_set<std::uint64_t> cached;  // items fully loaded since the last open
  std::uint64_t target = 0;                  // items to wait for; 0: no all-cached mark
  bool all_cached_reported = false;

  // A launch target is being opened: restarts all three marks.
  void start_open(Instant frame_time);
  // The playlist was rebuilt from a source of this many items.
  void set_target(std::uint64_t item_count);
  // The current item is shown again after a viewport change.
  void start_resize(Instant frame_time);

  // The timing half of marking an item displayed (the caller records which item and the
  // epoch): ends the first-photo mark, or else a pending resize mark.
  void on_displayed(Instant frame_time, MetricsStore& metrics, std::ostream& err);
  // The launch's first picture went to the window, before the viewing started with it (the
  // listing not installed yet): ends the first-photo mark at that instant.
  void on_first_present(Instant at, MetricsStore& metrics, std::ostream& err);
  // An item's wanted representation landed at full quality.
  void note_cached(std::uint64_t item, Instant frame_time, MetricsStore& metrics,
                   std::ostream& err);
};

// Whole milliseconds from start to now; 0 when start lies in the future.
std::uint64_t elapsed_whole_ms(Instant start, Instant now);

}  // namespace rk::app
