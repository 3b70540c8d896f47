#pragma once
// The wall time of every decode the pool runs, kept for the exit report when the metrics
// option is given. The list and its switch are process-wide: the pool's workers append to the
// list under its mutex (held only for the append); main reads a copy once at exit. The switch is
// set before the pool starts and only read afterwards.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "rk-app-core/engine/decode_request.h"
#include "rk-decode/decoded_image.h"
#include "rk-source/item_source.h"

namespace rk::app {

struct DecodeTiming {
  double ms = 0;
  std::string label;  // "prev " or "full " followed by the item name
};

void set_decode_timing_enabled(bool enabled);
bool decode_timing_enabled();

void record_decode_timing(DecodeTiming timing);
// A copy of the list as it stands now.
std::vector<DecodeTiming> decode_timings_snapshot();

// The decode function main hands to the pool: decode_item, timed when timing is enabled
// (failed decodes too).
std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> timed_decode(
    const rk::source::ItemSource& source, std::uint64_t item, const DecodeTarget& target,
    bool preview, DecodeKind kind, const std::atomic<bool>& cancel);

}  // namespace rk::app
