/*
 * Checks the launch table's exact text, its fallback origin and its place in the timing report.
 * The first two tests drive the timeline directly with made-up instants, so the printed numbers do
 * not depend on the real clock. The last goes through the metrics store, where the enabled flag
 * decides whether a mark is kept.
 */
#include "rk-app-core/engine/launch_timeline.h"

#include <gtest/gtest.h>

#include "rk-app-core/engine/metrics.h"
#include "rk-app-core/engine/timing_report.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;

TEST(LaunchTimeline, PrintsEachStageOnceInTheOrderReachedFromTheProcessStart) {
  LaunchTimeline timeline;
  const LaunchTimeline::Instant start{};
  timeline.origin = start;
  timeline.mark(launch_stage::kMain, start + 40ms);
  timeline.mark(launch_stage::kSettings, start + 42500us);
  // Its difference is taken from settings, 300 - 42.5 = 257.5, and context then counts from here:
  // 350 - 300 = 50.
  timeline.mark(launch_stage::kFirstDecode, start + 300ms);  // on a worker, before the context
  timeline.mark(launch_stage::kContext, start + 350ms);
  timeline.mark(launch_stage::kFirstDecode, start + 900ms);  // a later decode changes nothing
  EXPECT_EQ(format_launch_timeline(timeline),
            "launch timeline (ms from process start)\n"
            "  process start                0.0\n"
            "  main                        40.0  +40.0\n"
            "  settings                    42.5  +2.5\n"
            "  first decode               300.0  +257.5\n"
            "  context                    350.0  +50.0\n");
}

TEST(LaunchTimeline, WithoutTheProcessStartTheFirstStageIsTheOrigin) {
  LaunchTimeline timeline;
  const LaunchTimeline::Instant start{};
  timeline.mark(launch_stage::kMain, start + 5ms);
  timeline.mark(launch_stage::kSettings, start + 7ms);
  // Main at 5 ms becomes the origin, so settings prints 7 - 5 = 2.0 both as its time and as its
  // difference.
  EXPECT_NE(format_launch_timeline(timeline).find("  settings                     2.0  +2.0\n"),
            std::string::npos)
      << format_launch_timeline(timeline);
  EXPECT_EQ(format_launch_timeline(LaunchTimeline{}), "");
}

TEST(LaunchTimeline, TheStoreKeepsStagesOnlyWhenEnabledAndTheReportPrintsThem) {
  MetricsStore store;
  mark_launch_stage(store, launch_stage::kOverlay);
  EXPECT_TRUE(store.launch.marks.empty());
  store.enabled = true;
  mark_launch_stage(store, launch_stage::kOverlay);
  // The report is empty without a stage sample, so one is recorded to make the launch table
  // appear.
  record_stage(store, stage::kRender, 2ms);
  const std::string report = format_timing_report(store, {});
  const auto table = report.find("stage timings (ms)");
  const auto launch = report.find("\nlaunch timeline (ms from process start)\n");
  ASSERT_NE(table, std::string::npos) << report;
  ASSERT_NE(launch, std::string::npos) << report;
  EXPECT_LT(table, launch);
  // The search starts at the launch header, so a match earlier in the report cannot satisfy it.
  EXPECT_NE(report.find("  overlay ", launch), std::string::npos) << report;
}

}  // namespace
}  // namespace rk::app
