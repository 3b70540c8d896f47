#include "rk-app-core/engine/step_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/metrics.h"
#include "rk-app-core/engine/timing_report.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using Marks = std::vector<std::pair<std::string_view, StepTimeline::Instant>>;

std::vector<std::string_view> names(const Marks& marks) {
  std::vector<std::string_view> out;
  for (const auto& mark : marks) out.push_back(mark.first);
  return out;
}

bool in_time_order(const Marks& marks) {
  return std::ranges::is_sorted(marks, {},
                                &std::pair<std::string_view, StepTimeline::Instant>::second);
}

TEST(StepTimeline, AStepEndsAtTheFrameAfterItsPresentAndANewStepSupersedesAnOpenOne) {
  StepTimeline steps;
  const StepTimeline::Instant t0{};
  steps.key(t0);
  steps.begin(4, t0 + 1ms);
  steps.frame(4, t0 + 2ms);                       // no picture of it put on screen yet
  steps.mark(5, step_stage::kPresent, t0 + 2ms);  // another item's
  steps.mark(4, step_stage::kDecoded, t0 - 1ms);  // finished before the key: no part of it
  steps.mark(4, step_stage::kReceived, t0 + 10ms);
  steps.mark(4, step_stage::kReceived, t0 + 11ms);  // reached once
  steps.mark(4, step_stage::kPresent, t0 + 12ms);
  steps.frame(4, t0 + 16ms);
  ASSERT_EQ(steps.done.size(), 1u);
  EXPECT_EQ(
      names(steps.done[0].marks),
      (std::vector<std::string_view>{step_stage::kKey, step_stage::kStep, step_stage::kReceived,
                                     step_stage::kPresent, step_stage::kFrame}));
  EXPECT_EQ(steps.done[0].marks.back().second, t0 + 16ms);
  // A held key's repeat has no key event of its own: the step's instant stands for it.
  steps.begin(5, t0 + 20ms);
  steps.begin(6, t0 + 30ms);
  EXPECT_EQ(steps.superseded, 1u);
  EXPECT_EQ(steps.open->marks.front(), std::pair(step_stage::kKey, t0 + 30ms));

  const std::string text = format_step_timeline(steps);
  EXPECT_NE(text.find("step timeline (ms from the key, 1 steps, 1 superseded)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  frame                 1     16.0     16.0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("uploaded"), std::string::npos) << text;  // no step reached it
  EXPECT_EQ(format_step_timeline(StepTimeline{}), "");
}

// Next pressed through the core: a resident picture goes straight to the screen, one that is
// not waits for its decode's result; each step's stages are recorded in the order of the
// pipeline and in time order, and the report prints them.
TEST(StepTimeline, TheCoresStepsRecordTheirStagesInOrder) {
  testing::CoreRig rig(testing::opened_items(testing::named_items(10)));
  AppCore& core = rig.core;
  rig.open_window(640, 400);
  for (const std::uint64_t item : {0u, 1u}) {
    core.pending_results.push_back(
        testing::result_for(core, item, FitMode::Fit, testing::picture(640, 400)));
  }
  core.drain_decode_results();
  ASSERT_TRUE(core.is_shown(0));
  core.metrics.enabled = true;

  core.handle_event(event::KeyDown{.key = KeyCode::Space});
  core.handle_event(event::KeyUp{.key = KeyCode::Space});
  ASSERT_TRUE(core.is_shown(1));
  core.handle_event(event::KeyDown{.key = KeyCode::Space});
  core.handle_event(event::KeyUp{.key = KeyCode::Space});
  ASSERT_FALSE(core.is_shown(2));
  DecodeResult result = testing::result_for(core, 2, FitMode::Fit, testing::picture(640, 400));
  result.finished = std::chrono::steady_clock::now();
  core.pending_results.push_back(std::move(result));
  core.drain_decode_results();
  ASSERT_TRUE(core.is_shown(2));

  const auto& done = core.metrics.steps.done;
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].item, 1u);
  EXPECT_EQ(names(done[0].marks),
            (std::vector<std::string_view>{step_stage::kKey, step_stage::kStep,
                                           step_stage::kPresent, step_stage::kFrame}));
  EXPECT_EQ(done[1].item, 2u);
  EXPECT_EQ(names(done[1].marks),
            (std::vector<std::string_view>{
                step_stage::kKey, step_stage::kStep, step_stage::kDecoded, step_stage::kReceived,
                step_stage::kUploaded, step_stage::kPresent, step_stage::kFrame}));
  for (const auto& step : done) EXPECT_TRUE(in_time_order(step.marks));
  EXPECT_EQ(core.metrics.steps.superseded, 0u);

  record_stage(core.metrics, stage::kRender, 1ms);
  const std::string report = format_timing_report(core.metrics, {});
  EXPECT_NE(report.find("step timeline (ms from the key, 2 steps, 0 superseded)"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace rk::app
