/*
 * Joins the pool's decode timings, the metrics store's timelines and the worker trace into one
 * text. The stage table is formatted first, as an empty one makes the whole report empty. The
 * later sections come from their own formatters, and one that returns nothing adds neither text
 * nor its separating newline.
 */
#include "rk-app-core/engine/timing_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace rk::app {

namespace {

// One decimal, or "NaN" as the report writes a missing percentile.
std::string one_decimal(double value) {
  return std::isnan(value) ? std::string("NaN") : fmt::format("{:.1f}", value);
}

}  // namespace

std::string format_timing_report(const MetricsStore& metrics, std::vector<DecodeTiming> decodes,
                                 const WorkerTraceRecord& workers) {
  const std::string stages = format_stage_timings(metrics);
  if (stages.empty()) return {};
  std::vector<double> ms;
  ms.reserve(decodes.size());
  for (const DecodeTiming& d : decodes) ms.push_back(d.ms);
  static constexpr double kPercentages[] = {50, 95, 99};
  // p follows the order of kPercentages, so p[0] is the median and p[2] the 99th percentile.
  const auto p = percentiles(ms, kPercentages);
  std::string text = "\n";
  text += fmt::format("pool decode (under load): n={} p50={} p95={} p99={} ms\n", decodes.size(),
                      one_decimal(p[0]), one_decimal(p[1]), one_decimal(p[2]));
  // Longest first; equal times keep the order they came in. The vector is a by-value parameter, so
  // the caller's own stays unsorted.
  std::stable_sort(decodes.begin(), decodes.end(),
                   [](const DecodeTiming& a, const DecodeTiming& b) { return a.ms > b.ms; });
  text += "slowest decodes:\n";
  // With fewer than eight decodes the list simply ends early.
  for (std::size_t i = 0; i < std::min<std::size_t>(decodes.size(), 8); ++i) {
    text += fmt::format("  {:>7.1f} ms  {}\n", decodes[i].ms, decodes[i].label);
  }
  text += "\n";
  text += stages;
  if (const std::string launch = format_launch_timeline(metrics.launch); !launch.empty()) {
    text += "\n";
    text += launch;
  }
  if (const std::string steps = format_step_timeline(metrics.steps); !steps.empty()) {
    text += "\n";
    text += steps;
  }
  if (const std::string playback = format_playback_tally(metrics.playback); !playback.empty()) {
    text += "\n";
    text += playback;
  }
  if (const std::string trace = format_worker_trace(workers, metrics.steps); !trace.empty()) {
    text += "\n";
    text += trace;
  }
  return text;
}

}  // namespace rk::app
