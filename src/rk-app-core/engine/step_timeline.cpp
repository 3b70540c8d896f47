/*
 * Follows one navigation step at a time and summarises the finished ones. A step is opened by
 * begin, gathers marks while events for its item come in, and moves to the done list at the first
 * frame after its present mark. Marks for other items are dropped, so late results cannot distort
 * the open step. The report measures each stage from the step's first mark, the key.
 */
#include "rk-app-core/engine/step_timeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "rk-app-core/engine/metrics.h"

namespace rk::app {

namespace {

// The key is left out because it is the zero point of every time printed.
constexpr std::array kStages = {step_stage::kStep,     step_stage::kDecoded, step_stage::kReceived,
                                step_stage::kUploaded, step_stage::kPresent, step_stage::kFrame};

bool reached(const StepTimeline::Step& step, std::string_view stage) {
  return std::ranges::any_of(step.marks, [&](const auto& m) { return m.first == stage; });
}

}  // namespace

void StepTimeline::begin(std::uint64_t item, Instant at) {
  if (open) ++superseded;
  open = Step{item, {}};
  // The earlier instant is taken so that the key never lies after the step: a key at 0 ms with a
  // step at 1 ms gives 0 and 1, and without a key both marks are equal.
  open->marks.emplace_back(step_stage::kKey, std::min(key_at.value_or(at), at));
  open->marks.emplace_back(step_stage::kStep, at);
  // Used up here, so the next begin without a key event of its own does not measure from this one.
  key_at.reset();
}

void StepTimeline::mark(std::uint64_t item, std::string_view stage, Instant at) {
  // A decode that finished before the key belongs to no step.
  if (!open || open->item != item || reached(*open, stage) || at < open->marks.front().second) {
    return;
  }
  open->marks.emplace_back(stage, at);
}

void StepTimeline::frame(std::uint64_t item, Instant at) {
  if (!open || open->item != item || !reached(*open, step_stage::kPresent)) return;
  open->marks.emplace_back(step_stage::kFrame, at);
  // The oldest step makes room first, which keeps the list at kKept entries and in order of
  // completion.
  if (done.size() == kKept) done.erase(done.begin());
  done.push_back(std::move(*open));
  open.reset();
}

std::string format_step_timeline(const StepTimeline& timeline) {
  if (timeline.done.empty()) return {};
  std::string text = fmt::format("step timeline (ms from the key, {} steps, {} superseded)\n",
                                 timeline.done.size(), timeline.superseded);
  text += fmt::format("  {:<16} {:>6} {:>8} {:>8}\n", "stage", "steps", "p50", "p95");
  static constexpr double kPercentages[] = {50, 95};
  for (const std::string_view stage : kStages) {
    std::vector<double> ms;
    for (const StepTimeline::Step& step : timeline.done) {
      const auto found = std::ranges::find(
          step.marks, stage, &std::pair<std::string_view, StepTimeline::Instant>::first);
      if (found != step.marks.end())
        ms.push_back(duration_ms(found->second - step.marks.front().second));
    }
    // A stage that no step reached gets no line, and percentiles is not asked about an empty list.
    if (ms.empty()) continue;
    const auto p = percentiles(ms, kPercentages);
    text += fmt::format("  {:<16} {:>6} {:>8.1f} {:>8.1f}\n", stage, ms.size(), p[0], p[1]);
  }
  return text;
}

}  // namespace rk::app
