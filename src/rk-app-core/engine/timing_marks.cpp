/*
 * Measures from the instants its callers pass in and reports each finished mark twice: as a line
 * in whole milliseconds and as a stage sample of the unrounded duration. The first-photo mark ends
 * at whichever comes first, on_first_present or on_displayed. The item count for the all-cached
 * mark has to be set after start_open, which zeroes it.
 */
#include "rk-app-core/engine/timing_marks.h"

#include <fmt/format.h>

namespace rk::app {

namespace {

// Clamping here keeps a negative difference from wrapping to a huge value in the unsigned casts
// below.
std::chrono::nanoseconds elapsed(Instant start, Instant now) {
  return now > start ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - start)
                     : std::chrono::nanoseconds{0};
}

}  // namespace

// Rounds down: 2999 microseconds give 0 * 1000 + 2'999'000 / 1'000'000 = 2.
std::uint64_t elapsed_whole_ms(Instant start, Instant now) {
  const auto nanos = elapsed(start, now);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(nanos);
  return static_cast<std::uint64_t>(seconds.count()) * 1000 +
         static_cast<std::uint64_t>((nanos - seconds).count()) / 1'000'000;
}

void TimingMarks::start_open(Instant frame_time) {
  if (!enabled) return;
  open_at = frame_time;
  first_photo_pending = true;
  target = 0;
  cached.clear();
  all_cached_reported = false;
  resize_at.reset();
}

void TimingMarks::set_target(std::uint64_t item_count) {
  if (enabled) target = item_count;
}

void TimingMarks::start_resize(Instant frame_time) {
  if (enabled) resize_at = frame_time;
}

void TimingMarks::on_first_present(Instant at, MetricsStore& metrics, std::ostream& err) {
  if (!enabled || !first_photo_pending || !open_at) return;
  first_photo_pending = false;
  err << fmt::format("[perf] {}: {} ms\n", stage::kOpenToFirstPhoto,
                     elapsed_whole_ms(*open_at, at));
  record_stage(metrics, stage::kOpenToFirstPhoto, elapsed(*open_at, at));
}

void TimingMarks::on_displayed(Instant frame_time, MetricsStore& metrics, std::ostream& err) {
  if (!enabled) return;
  if (first_photo_pending && open_at) {
    // Returns with resize_at untouched, so a pending resize is timed by the next display instead.
    on_first_present(frame_time, metrics, err);
    return;
  }
  first_photo_pending = false;
  // Taking the value clears the mark, so one resize yields one sample.
  const auto resized = std::exchange(resize_at, std::nullopt);
  if (resized) {
    err << fmt::format("[perf] {}: {} ms\n", stage::kResizeToOnScreen,
                       elapsed_whole_ms(*resized, frame_time));
    record_stage(metrics, stage::kResizeToOnScreen, elapsed(*resized, frame_time));
  }
}

void TimingMarks::note_cached(std::uint64_t item, Instant frame_time, MetricsStore& metrics,
                              std::ostream& err) {
  // Items that land while target is 0 are not remembered and do not count later.
  if (!enabled || all_cached_reported || target == 0) return;
  cached.insert(item);
  if (cached.size() < target) return;
  all_cached_reported = true;
  if (open_at) {
    err << fmt::format("[perf] open->all-cached ({} photos): {} ms\n", target,
                       elapsed_whole_ms(*open_at, frame_time));
    record_stage(metrics, stage::kOpenToAllCached, elapsed(*open_at, frame_time));
  }
}

}  // namespace rk::app
