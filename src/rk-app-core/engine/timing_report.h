#pragma once
// The timing report the metrics option prints on stdout at exit: the pool's decode percentiles,
// the slowest decodes, the stage table, the launch and step timelines and the decode workers'
// load over the steps. Nothing at all without a stage sample.

#include <string>
#include <vector>

#include "rk-app-core/engine/decode_timings.h"
#include "rk-app-core/engine/metrics.h"
#include "rk-app-core/engine/worker_trace.h"

namespace rk::app {

std::string format_timing_report(const MetricsStore& metrics, std::vector<DecodeTiming> decodes,
                                 const WorkerTraceRecord& workers = {});

}  // namespace rk::app
