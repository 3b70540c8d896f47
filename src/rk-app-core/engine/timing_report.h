#pragma once
// The timing report the metrics option prints on stdout at exit: the pool's decode percentiles,
// the slowest decodes and the stage table. Nothing at all without a stage sample.

#include <string>
#include <vector>

#include "rk-app-core/engine/decode_timings.h"
#include "rk-app-core/engine/metrics.h"

namespace rk::app {

std::string format_timing_report(const MetricsStore& metrics, std::vector<DecodeTiming> decodes);

}  // namespace rk::app
