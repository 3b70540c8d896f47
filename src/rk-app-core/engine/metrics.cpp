/*
 * Gathers stage durations as millisecond samples and reduces them to nearest-rank percentiles for
 * the stage table. The recording functions check the store's enabled flag first, so a disabled
 * store stays empty and its table is an empty string. Recording only appends; sorting and ranking
 * wait until the table is asked for.
 */
#include "rk-app-core/engine/metrics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rk::app {

double duration_ms(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() < 0) return 0.0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // Whole seconds are split off so that the remainder is below one second: 2.0015 s gives 2 x 1000
  // + 1,500,000 / 1,000,000 = 2001.5.
  const auto nanos = elapsed - seconds;
  return static_cast<double>(seconds.count()) * 1000.0 +
         static_cast<double>(nanos.count()) / 1'000'000.0;
}

void record_stage(MetricsStore& store, std::string_view name, std::chrono::nanoseconds elapsed) {
  if (!store.enabled) return;
  store.stages[name].push_back(duration_ms(elapsed));
}

void mark_step_stage(MetricsStore& store, std::uint64_t item, std::string_view stage,
                     StepTimeline::Instant at) {
  if (store.enabled) store.steps.mark(item, stage, at);
}

void mark_launch_stage(MetricsStore& store, std::string_view stage, LaunchTimeline::Instant at) {
  if (store.enabled) store.launch.mark(stage, at);
}

std::vector<double> percentiles(std::span<const double> samples,
                                std::span<const double> percentages) {
  std::vector<double> result;
  result.reserve(percentages.size());
  if (samples.empty()) {
    // One NaN per percentage keeps the result as long as the request, so callers may index it
    // without checking for samples.
    result.assign(percentages.size(), std::numeric_limits<double>::quiet_NaN());
    return result;
  }
  // The samples are sorted in a copy because the store keeps them in recording order.
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  const auto n = static_cast<double>(sorted.size());
  for (double p : percentages) {
    const double clamped = std::clamp(p, 0.0, 100.0);
    // Ranks count from 1. With 10 samples, 95 gives ceil(9.5) = 10, so index 9; 0 gives rank 0,
    // which is taken as index 0.
    const auto rank = static_cast<std::size_t>(std::ceil(clamped * n / 100.0));
    const std::size_t index = std::min(rank == 0 ? 0 : rank - 1, sorted.size() - 1);
    result.push_back(sorted[index]);
  }
  return result;
}

std::vector<StageRow> stage_percentiles(const MetricsStore& store) {
  static constexpr double kPercentages[] = {50, 95, 99};
  std::vector<StageRow> rows;
  for (const auto& [name, samples] : store.stages) {
    const auto p = percentiles(samples, kPercentages);
    rows.push_back({std::string(name), samples.size(), p[0], p[1], p[2]});
  }
  return rows;
}

std::string format_stage_timings(const MetricsStore& store) {
  std::vector<StageRow> rows = stage_percentiles(store);
  // A stage whose sample list is empty would print NaN in its columns, so its row is dropped.
  std::erase_if(rows, [](const StageRow& row) { return row.count == 0; });
  if (rows.empty()) return {};
  std::string text = "stage timings (ms)        n      p50      p95      p99\n";
  for (const StageRow& row : rows) {
    text += fmt::format("  {:<22} {:>5}  {:>7.3f}  {:>7.3f}  {:>7.3f}\n", row.name, row.count,
                        row.p50, row.p95, row.p99);
  }
  return text;
}

}  // namespace rk::app
