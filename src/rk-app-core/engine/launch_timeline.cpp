/*
 * Keeps the first instant each launch stage was reached and turns the collected marks into a text
 * table. Marks stay in recording order; sorting by time happens only in a copy made for printing,
 * so formatting leaves the timeline unchanged.
 */
#include "rk-app-core/engine/launch_timeline.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-app-core/engine/metrics.h"

namespace rk::app {

void LaunchTimeline::mark(std::string_view stage, Instant at) {
  if (reached(stage)) return;
  marks.emplace_back(stage, at);
}

bool LaunchTimeline::reached(std::string_view stage) const {
  return std::ranges::any_of(marks, [&](const auto& m) { return m.first == stage; });
}

std::string format_launch_timeline(const LaunchTimeline& timeline) {
  if (timeline.marks.empty()) return {};
  // Marks can be recorded with instants taken earlier, so recording order need not be time order;
  // stages with equal instants keep their recording order.
  auto marks = timeline.marks;
  std::ranges::stable_sort(marks, {},
                           &std::pair<std::string_view, LaunchTimeline::Instant>::second);
  const LaunchTimeline::Instant origin = timeline.origin.value_or(marks.front().second);
  std::string text = "launch timeline (ms from process start)\n";
  text += fmt::format("  {:<22} {:>9.1f}\n", launch_stage::kProcessStart, 0.0);
  LaunchTimeline::Instant before = origin;
  for (const auto& [stage, at] : marks) {
    text += fmt::format("  {:<22} {:>9.1f}  +{:.1f}\n", stage, duration_ms(at - origin),
                        duration_ms(at - before));
    // A mark earlier than the origin prints as 0.0, and the next difference still counts from the
    // origin.
    before = std::max(before, at);
  }
  return text;
}

}  // namespace rk::app
