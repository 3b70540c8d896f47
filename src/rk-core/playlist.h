#pragma once
// The Playlist: where the viewer stands in the current item list and how it got there. Random
// steps walk a ShuffleOrder from start to end and then move on to the next permutation of its
// seed chain. The plain next / previous steps, the previous random step and the extension of a
// growing listing are the navigation commands' own; they change these fields directly.
//
// Main thread only (a value inside the application core).

#include <cstdint>
#include <optional>

#include "rk-core/shuffle_order.h"

namespace rk::core {

// The direction of the last step; the prefetch plan steers by it.
enum class StepDirection : std::uint8_t { Forward = 0, Backward = 1, Random = 2 };

struct Playlist {
  ShuffleOrder order;
  std::uint64_t len = 0;      // always the permutation's length
  std::uint64_t current = 0;  // below len when len > 0, else 0
  std::uint64_t shuffle_pos = 0;
  bool wrap = true;  // the two ends of the order join
  bool shuffle_started = false;
  StepDirection last_step = StepDirection::Forward;

  Playlist() = default;
  // count items starting at min(start, count - 1), over a freshly seeded permutation.
  Playlist(std::uint64_t count, std::uint64_t start) : Playlist(count, start, fresh_seed()) {}
  Playlist(std::uint64_t count, std::uint64_t start, std::uint64_t seed);

  bool is_empty() const { return len == 0; }

  // Moves to the next entry of the shuffle order; reshuffles at its end. Nothing at all happens
  // on an empty Playlist.
  void step_random();
  // The item step_random would make current, without changing anything. At the end of the
  // permutation this builds the next one only to read its first entry.
  std::optional<std::uint64_t> peek_random() const;
};

}  // namespace rk::core
