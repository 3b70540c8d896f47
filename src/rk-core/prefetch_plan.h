#pragma once
// The PrefetchPlan: the items to decode and keep resident around the current one, most wanted
// first, without duplicates; the current item comes first. Its shape follows the direction of
// travel: after a step forward it reaches further forward than back, after a step back the
// reverse, after a random step it follows the shuffle order, and while a folder listing is
// still streaming items it stays on the plain neighbours, without wrapping.
//
// Built afresh on the main thread at every prefetch refresh; a plain value. Plans are small
// (the reach comes from the ring's at most 64 slots), so the duplicate test is a scan of the
// plan itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "rk-core/playlist.h"

namespace rk::core {

class PrefetchPlan {
 public:
  PrefetchPlan() = default;
  explicit PrefetchPlan(std::size_t capacity) { items_.reserve(capacity); }

  // Pure: reads the Playlist, changes nothing.
  static PrefetchPlan build(const Playlist& playlist, std::uint64_t ahead, std::uint64_t behind,
                            bool scanning);

  std::span<const std::uint64_t> items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(std::uint64_t item) const;
  // Appends the item unless the plan holds it already.
  void add(std::uint64_t item);

  bool operator==(const PrefetchPlan&) const = default;

 private:
  std::vector<std::uint64_t> items_;
};

// Appends up to count items of the `count` steps from start (step +1 or -1) over n items;
// with wrap the walk joins the two ends, without it steps past an end are skipped.
void plan_walk(PrefetchPlan& plan, std::uint64_t count_of_items, std::uint64_t start, int step,
               std::uint64_t count, bool wrap);

// Appends up to count items along the shuffle order from permutation position start. Forward
// past the end it continues into the permutation the next reshuffle would build; backward past
// the start it wraps within the current permutation (when the Playlist wraps).
void plan_walk_shuffle(PrefetchPlan& plan, const Playlist& playlist, std::uint64_t start, int step,
                       std::uint64_t count);

// Appends the items the next and the previous random step would show.
void plan_add_random_neighbours(PrefetchPlan& plan, const Playlist& playlist);

}  // namespace rk::core
