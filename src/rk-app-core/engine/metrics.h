#pragma once
// Stage metrics: how long the engine's main stages take, kept when the metrics option is given
// and printed in the timing report at exit. Main thread only (a field of the application core).

#include <chrono>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app-core/engine/launch_timeline.h"
#include "rk-app-core/engine/playback_tally.h"
#include "rk-app-core/engine/step_timeline.h"

namespace rk::app {

// The stage names the engine records.
namespace stage {
inline constexpr std::string_view kDecode = "decode";
inline constexpr std::string_view kUpload = "upload";
inline constexpr std::string_view kSharpen = "sharpen";
inline constexpr std::string_view kPresent = "present";
inline constexpr std::string_view kRender = "render";
inline constexpr std::string_view kDrain = "drain";
inline constexpr std::string_view kOpenToFirstPhoto = "open->first-photo";
inline constexpr std::string_view kResizeToOnScreen = "resize->on-screen";
inline constexpr std::string_view kOpenToAllCached = "open->all-cached";
}  // namespace stage

struct MetricsStore {
  bool enabled = false;
  // Samples in milliseconds, in recording order, by stage name; names sort by their bytes.
  // The names are static texts.
  std::map<std::string_view, std::vector<double>> stages;
  // The launch by stage, printed beside the stage table.
  LaunchTimeline launch;
  // The navigation steps by stage, printed after it.
  StepTimeline steps;
  // What the videos played showed, printed after the steps.
  PlaybackTally playback;
};

// The first time a launch stage was reached (now, or when it was reached on another thread);
// nothing when the store is not enabled.
void mark_launch_stage(MetricsStore& store, std::string_view stage,
                       LaunchTimeline::Instant at = std::chrono::steady_clock::now());

// A stage of the step under way to the item reached (now, or at `at`); nothing when the store is
// not enabled.
void mark_step_stage(MetricsStore& store, std::uint64_t item, std::string_view stage,
                     StepTimeline::Instant at = std::chrono::steady_clock::now());

// A duration as milliseconds: seconds x 1000 plus nanoseconds / 1,000,000; negative counts as 0.
double duration_ms(std::chrono::nanoseconds elapsed);

// Appends one sample; nothing when the store is not enabled.
void record_stage(MetricsStore& store, std::string_view name, std::chrono::nanoseconds elapsed);

// Nearest rank: one value per percentage (clamped to 0..100); NaN for each without samples.
std::vector<double> percentiles(std::span<const double> samples,
                                std::span<const double> percentages);

struct StageRow {
  std::string name;
  std::size_t count = 0;
  double p50 = 0;
  double p95 = 0;
  double p99 = 0;
};

// One row per stage, in name order.
std::vector<StageRow> stage_percentiles(const MetricsStore& store);

// The stage table, one line per stage under its header; empty when no stage has a sample.
std::string format_stage_timings(const MetricsStore& store);

}  // namespace rk::app
