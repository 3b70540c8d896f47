/*
 * Pins the percentile arithmetic, the enabled flag, the stage table's exact layout and the timing
 * report built around it. Most tests start from an enabled store, record fixed durations and
 * compare the text or values that come out. The report tests also pass decode timings, which are
 * separate from the store's samples.
 */
#include "rk-app-core/engine/metrics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rk-app-core/engine/timing_report.h"

namespace rk::app {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

MetricsStore enabled_store() {
  MetricsStore store;
  store.enabled = true;
  return store;
}

TEST(Metrics, NearestRankPercentiles) {
  std::vector<double> samples;
  // Filled from 10 down to 1, so the expected values come out only if the samples are sorted
  // first.
  for (int i = 10; i >= 1; --i) samples.push_back(i);
  // Out-of-range percentages are clamped: -5 acts as 0 and gives the smallest sample, 150 acts as
  // 100 and gives the largest.
  const double pcts[] = {50, 95, 99, 0, -5, 150, 10};
  EXPECT_EQ(percentiles(samples, pcts), (std::vector<double>{5, 10, 10, 1, 1, 10, 1}));
  const double one[] = {50};
  // NaN compares unequal even to itself, so the result is tested with isnan instead of an
  // equality.
  EXPECT_TRUE(std::isnan(percentiles({}, one)[0]));
}

TEST(Metrics, NothingIsStoredWithoutTheMetricsOption) {
  MetricsStore store;
  record_stage(store, stage::kRender, milliseconds(3));
  EXPECT_TRUE(store.stages.empty());
  EXPECT_EQ(format_stage_timings(store), "");
  store.enabled = true;
  record_stage(store, stage::kRender, std::chrono::nanoseconds(-5));
  record_stage(store, stage::kRender, std::chrono::seconds(2) + microseconds(1500));
  // The negative duration is still stored, as 0.0, so it counts as a sample.
  EXPECT_EQ(store.stages.at(stage::kRender), (std::vector<double>{0.0, 2001.5}));
}

TEST(Metrics, TheStageTableListsStagesInByteOrder) {
  MetricsStore store = enabled_store();
  // The names are recorded out of order, so the sorted result comes from the map's keys and not
  // from the order of recording.
  for (auto name :
       {stage::kUpload, stage::kSharpen, stage::kResizeToOnScreen, stage::kRender, stage::kPresent,
        stage::kOpenToFirstPhoto, stage::kOpenToAllCached, stage::kDrain, stage::kDecode}) {
    record_stage(store, name, milliseconds(1));
  }
  std::vector<std::string> names;
  for (const StageRow& row : stage_percentiles(store)) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"decode", "drain", "open->all-cached",
                                             "open->first-photo", "present", "render",
                                             "resize->on-screen", "sharpen", "upload"}));
}

TEST(Metrics, StageTableLayout) {
  MetricsStore store = enabled_store();
  for (int i = 1; i <= 10; ++i) record_stage(store, stage::kDecode, milliseconds(i));
  // The name column's 22 is a minimum width: a longer name is printed whole and pushes its own
  // row's numbers to the right.
  record_stage(store, "a-stage-name-longer-than-22", microseconds(1234));
  EXPECT_EQ(format_stage_timings(store),
            "stage timings (ms)        n      p50      p95      p99\n"
            "  a-stage-name-longer-than-22     1    1.234    1.234    1.234\n"
            "  decode                    10    5.000   10.000   10.000\n");
}

TEST(TimingReport, NothingWithoutAStageSample) {
  // A decode timing alone does not bring out the report; it takes a stage sample in the store.
  EXPECT_EQ(format_timing_report(enabled_store(), {{12.0, "full a.jpg"}}), "");
}

TEST(TimingReport, PoolLineSlowestDecodesAndTheTable) {
  MetricsStore store = enabled_store();
  record_stage(store, stage::kRender, milliseconds(2));
  const std::string table = format_stage_timings(store);
  EXPECT_EQ(format_timing_report(store, {{12.34, "prev IMG_1.jpg"}}),
            "\npool decode (under load): n=1 p50=12.3 p95=12.3 p99=12.3 ms\n"
            "slowest decodes:\n"
            "     12.3 ms  prev IMG_1.jpg\n\n" +
                table);
  // With a stage sample but no decodes, the pool line shows n=0 with NaN, and the heading of the
  // slowest decodes stands without entries.
  EXPECT_EQ(
      format_timing_report(store, {}),
      "\npool decode (under load): n=0 p50=NaN p95=NaN p99=NaN ms\nslowest decodes:\n\n" + table);
}

TEST(TimingReport, TheEightSlowestInRecordingOrderOnTies) {
  MetricsStore store = enabled_store();
  record_stage(store, stage::kRender, milliseconds(2));
  std::vector<DecodeTiming> timings;
  for (int i = 0; i < 20; ++i) timings.push_back({5.0, "full " + std::to_string(i) + ".png"});
  // The slowest decode is added last, so it must be moved ahead of the twenty ties, which leaves
  // room for only the first seven of them.
  timings.push_back({412.9, "full IMG_0042.jpg"});
  const std::string report = format_timing_report(store, timings);
  std::string expected = "slowest decodes:\n    412.9 ms  full IMG_0042.jpg\n";
  for (int i = 0; i < 7; ++i) expected += "      5.0 ms  full " + std::to_string(i) + ".png\n";
  EXPECT_NE(report.find(expected + "\nstage timings"), std::string::npos) << report;
  // With 21 timings, 95 gives rank ceil(19.95) = 20, still a 5.0, while 99 gives ceil(20.79) = 21,
  // the 412.9.
  EXPECT_NE(report.find("n=21 p50=5.0 p95=5.0 p99=412.9 ms"), std::string::npos) << report;
}

}  // namespace
}  // namespace rk::app
