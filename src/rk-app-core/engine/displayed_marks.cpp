// What is on screen: the displayed item, the epoch it was presented in, and the timing marks
// that end when a picture arrives.

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::mark_displayed(std::uint64_t item) {
  displayed = item;
  presented_epoch = epoch;
  timing.on_displayed(frame_time, metrics, diag());
}

void AppCore::note_cached_for_perf(std::uint64_t item) {
  timing.note_cached(item, frame_time, metrics, diag());
}

}  // namespace rk::app
