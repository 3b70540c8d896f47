/*
 * Measures pool decodes with the steady clock and gathers them in one process-wide list. With the
 * switch on, timed_decode appends an entry after each decode; with it off, it only forwards to
 * decode_item. Appends and the snapshot take the same mutex.
 */
#include "rk-app-core/engine/decode_timings.h"

#include <chrono>
#include <mutex>

#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/metrics.h"

namespace rk::app {

namespace {

std::atomic<bool> decode_timing_switch{false};

struct TimingList {
  std::mutex mutex;
  std::vector<DecodeTiming> timings;  // guarded by mutex
};

TimingList& timing_list() {
  // Built on the first call; C++ makes that initialisation thread-safe, so workers may race here.
  static TimingList list;
  return list;
}

}  // namespace

void set_decode_timing_enabled(bool enabled) { decode_timing_switch.store(enabled); }

// Relaxed suffices: the flag publishes no other data.
bool decode_timing_enabled() { return decode_timing_switch.load(std::memory_order_relaxed); }

void record_decode_timing(DecodeTiming timing) {
  TimingList& list = timing_list();
  std::lock_guard lock(list.mutex);
  list.timings.push_back(std::move(timing));
}

std::vector<DecodeTiming> decode_timings_snapshot() {
  TimingList& list = timing_list();
  std::lock_guard lock(list.mutex);
  // Copied before the guard unlocks.
  return list.timings;
}

std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> timed_decode(
    const rk::source::ItemSource& source, std::uint64_t item, const DecodeTarget& target,
    bool preview, DecodeKind kind, const std::atomic<bool>& cancel) {
  if (!decode_timing_enabled()) return decode_item(source, item, target, preview, kind, cancel);
  const auto start = std::chrono::steady_clock::now();
  auto result = decode_item(source, item, target, preview, kind, cancel);
  // Taken before the label is built, so item_name is not counted.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::string label = preview ? "prev " : "full ";
  label += source.item_name(item);
  record_decode_timing({duration_ms(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)),
                        std::move(label)});
  return result;
}

}  // namespace rk::app
