/*
 * Random stepping over a seeded permutation: step_random moves shuffle_pos along the order and
 * chains to the next permutation at its end. peek_random follows the same three branches without
 * writing, so a change to one must be made in the other.
 */
#include "rk-core/playlist.h"

#include <algorithm>

namespace rk::core {

Playlist::Playlist(std::uint64_t count, std::uint64_t start, std::uint64_t seed)
    : order(ShuffleOrder::build(count, seed)),
      len(count),
      current(count == 0 ? 0 : std::min(start, count - 1)) {}

void Playlist::step_random() {
  if (len == 0) return;
  // The first random step shows entry 0 instead of advancing past it.
  if (!shuffle_started) {
    shuffle_started = true;
    shuffle_pos = 0;
  } else if (shuffle_pos + 1 < len) {
    ++shuffle_pos;
  } else {
    // With len 3 the positions run 0, 1, 2, then 0 again in the new permutation.
    order = order.next();
    shuffle_pos = 0;
  }
  // The permutation always has len entries; the guard only keeps a hand-edited record safe.
  if (shuffle_pos < order.size()) current = order.order[shuffle_pos];
  last_step = StepDirection::Random;
}

std::optional<std::uint64_t> Playlist::peek_random() const {
  if (len == 0) return std::nullopt;
  if (!shuffle_started) {
    if (order.order.empty()) return std::nullopt;
    return order.order.front();
  }
  if (shuffle_pos + 1 < len) {
    if (shuffle_pos + 1 >= order.size()) return std::nullopt;
    return order.order[shuffle_pos + 1];
  }
  const ShuffleOrder following = order.next();
  if (following.order.empty()) return std::nullopt;
  return following.order.front();
}

}  // namespace rk::core
