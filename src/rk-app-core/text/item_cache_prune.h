#pragma once
// The bound of the core's per-item caches (image records, media details, text results,
// descriptions): once a cache holds more than 5120 entries, only the 4096 nearest the displayed
// item stay.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rk::app {

inline constexpr std::size_t kItemCachePruneAbove = 5120;
inline constexpr std::size_t kItemCacheKeep = 4096;

inline std::uint64_t item_distance(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : b - a;
}

// Cache: a map keyed by item index. Equal distances are kept in any order.
template <class Cache>
void prune_item_cache(Cache& cache, std::uint64_t displayed) {
  if (cache.size() <= kItemCachePruneAbove) return;
  std::vector<std::uint64_t> keys;
  keys.reserve(cache.size());
  for (const auto& entry : cache) keys.push_back(entry.first);
  std::ranges::nth_element(keys, keys.begin() + kItemCacheKeep,
                           [displayed](std::uint64_t a, std::uint64_t b) {
                             return item_distance(a, displayed) < item_distance(b, displayed);
                           });
  for (auto it = keys.begin() + kItemCacheKeep; it != keys.end(); ++it) cache.erase(*it);
}

}  // namespace rk::app
