/*
 * Turns the Playlist's position and last direction into a list of items, most wanted first.
 * PrefetchPlan::build puts in the current item and then calls the walks in order of importance;
 * they all append through add, which drops repeats, so an item keeps its earliest place. Swapping
 * two walks therefore changes priorities even when the set of items stays the same.
 */
#include "rk-core/prefetch_plan.h"

#include <algorithm>
#include <optional>

#include "rk-core/saturating.h"

namespace rk::core {

namespace {

// Steps beyond these limits only revisit items already seen or fall outside the list.
std::int64_t useful_steps(std::uint64_t count, std::uint64_t limit) {
  return static_cast<std::int64_t>(std::min(count, limit));
}

// The remainder in C++ takes the sign of x, so n is added before the second one: for x = -1 and n
// = 10 this gives -1, then 9. n must not be 0.
std::int64_t wrapped(std::int64_t x, std::int64_t n) { return ((x % n) + n) % n; }

}  // namespace

bool PrefetchPlan::contains(std::uint64_t item) const {
  return std::find(items_.begin(), items_.end(), item) != items_.end();
}

void PrefetchPlan::add(std::uint64_t item) {
  if (!contains(item)) items_.push_back(item);
}

void plan_walk(PrefetchPlan& plan, std::uint64_t count_of_items, std::uint64_t start, int step,
               std::uint64_t count, bool wrap) {
  if (count_of_items == 0) return;
  const auto n = static_cast<std::int64_t>(count_of_items);
  const auto s = static_cast<std::int64_t>(start);
  // With wrap, n steps already visit every item once, ending on start itself.
  const std::int64_t steps = useful_steps(count, count_of_items);
  for (std::int64_t k = 1; k <= steps; ++k) {
    std::int64_t x = s + step * k;
    if (wrap) {
      x = wrapped(x, n);
    } else if (x < 0 || x >= n) {
      continue;
    }
    plan.add(static_cast<std::uint64_t>(x));
  }
}

void plan_walk_shuffle(PrefetchPlan& plan, const Playlist& playlist, std::uint64_t start, int step,
                       std::uint64_t count) {
  const auto& order = playlist.order.order;
  const auto n = static_cast<std::int64_t>(playlist.len);
  const auto m = static_cast<std::int64_t>(order.size());
  const auto q = static_cast<std::int64_t>(start);
  std::optional<ShuffleOrder> following;
  // The next permutation is built only when the walk reaches it: from position 8 of 10, a count of
  // 6 gives 14 and needs it, a count of 1 does not.
  if (step > 0 && saturating_add(start, count) >= playlist.len) following = playlist.order.next();
  const std::int64_t steps = useful_steps(count, 2 * playlist.len + 1);
  for (std::int64_t k = 1; k <= steps; ++k) {
    const std::int64_t x = q + step * k;
    if (x >= 0 && x < n) {
      if (x < m) plan.add(order[x]);
    } else if (x >= n) {
      // Position n is entry 0 of the following permutation.
      const std::int64_t past = x - n;
      if (following && past < static_cast<std::int64_t>(following->order.size())) {
        plan.add(following->order[past]);
      }
    } else if (n > 0 && playlist.wrap) {
      // Reached only for x below 0; position -1 of 12 becomes 11.
      const std::int64_t y = wrapped(x, n);
      if (y < m) plan.add(order[y]);
    }
  }
}

void plan_add_random_neighbours(PrefetchPlan& plan, const Playlist& playlist) {
  if (const auto next = playlist.peek_random()) plan.add(*next);
  const std::uint64_t n = playlist.len;
  if (n == 0) return;
  // Before the first random step both neighbours are entry 0, and add keeps it once.
  std::uint64_t position = 0;
  if (playlist.shuffle_started) {
    const std::uint64_t q = playlist.shuffle_pos;
    // At position 0 the previous step wraps to the last entry, or stays on entry 0 without wrap.
    position = q > 0 ? q - 1 : (playlist.wrap ? n - 1 : 0);
  }
  if (position < playlist.order.size()) plan.add(playlist.order.order[position]);
}

PrefetchPlan PrefetchPlan::build(const Playlist& playlist, std::uint64_t ahead,
                                 std::uint64_t behind, bool scanning) {
  const std::uint64_t n = playlist.len;
  if (n == 0) return PrefetchPlan();
  // Only a reservation of memory: for 8 ahead and 2 behind it is 11 places.
  PrefetchPlan plan(saturating_add(saturating_add(ahead, behind), 1));
  const std::uint64_t c = playlist.current;
  plan.add(c);

  if (scanning) {
    // Only the plain neighbours that exist so far: nothing wraps, no random neighbour.
    const int d = playlist.last_step == StepDirection::Backward ? -1 : +1;
    plan_walk(plan, n, c, d, ahead, false);
    plan_walk(plan, n, c, -d, behind, false);
    return plan;
  }

  // Two places of the ahead budget go to the random neighbours.
  const std::uint64_t short_ahead = saturating_sub(ahead, 2);
  // An ahead of 8 leaves 6 plain steps; 0, 1 or 2 would leave none, so one is kept.
  const std::uint64_t forward = std::max<std::uint64_t>(short_ahead, 1);
  switch (playlist.last_step) {
    case StepDirection::Forward:
      plan_walk(plan, n, c, +1, forward, playlist.wrap);
      plan_walk(plan, n, c, -1, behind, playlist.wrap);
      plan_add_random_neighbours(plan, playlist);
      break;
    case StepDirection::Backward:
      plan_walk(plan, n, c, -1, forward, playlist.wrap);
      plan_walk(plan, n, c, +1, behind, playlist.wrap);
      plan_add_random_neighbours(plan, playlist);
      break;
    case StepDirection::Random:
      // short_ahead may be 0 here, since the plain neighbours added below take the two places set
      // aside.
      plan_walk_shuffle(plan, playlist, playlist.shuffle_pos, +1, short_ahead);
      plan_walk_shuffle(plan, playlist, playlist.shuffle_pos, -1, behind);
      plan_walk(plan, n, c, +1, 1, playlist.wrap);
      plan_walk(plan, n, c, -1, 1, playlist.wrap);
      break;
  }
  return plan;
}

}  // namespace rk::core
