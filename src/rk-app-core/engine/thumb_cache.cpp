// The thumbnail cache: 256,000,000 bytes of finished thumbnails, evicting the least wanted ones
// (farthest from what the strip shows) when a more wanted one arrives.

#include <algorithm>
#include <tuple>

#include "rk-app-core/engine/thumb_strip.h"

namespace rk::app {

// Ranks an item by how much it is wanted, 0 being the most; the first range that holds it decides,
// so an item both visible and near is 0.
std::uint8_t ThumbFocus::band(std::uint64_t item) const {
  if (visible.contains(item)) return 0;
  if (near.contains(item)) return 1;
  return distance(item) <= far ? 2 : 3;
}

void ThumbCache::evict(std::uint64_t item) {
  const auto it = entries.find(item);
  if (it == entries.end()) return;
  // An entry without pixels is removed without touching the byte total or the eviction count.
  if (!it->second.pixels.empty()) {
    used -= std::min(used, it->second.bytes);
    ++evictions;
  }
  entries.erase(it);
  ++revision;
}

// Decides completely before it changes anything: a Kept or Refused result leaves the cache,
// including an older entry for the same item, as it was.
ThumbInsert ThumbCache::insert(std::uint64_t item, std::uint8_t level, std::uint32_t width,
                               std::uint32_t height, std::vector<std::uint8_t> pixels,
                               const ThumbFocus& focus) {
  const auto existing = entries.find(item);
  // A lower level never replaces a higher one; an equal level does replace the entry.
  if (existing != entries.end() && existing->second.level > level) return ThumbInsert::Kept;
  const std::uint64_t bytes = pixels.size();
  if (bytes > budget) return ThumbInsert::Refused;

  // The item's own old bytes are credited first, since they go away with the replacement. With a
  // budget of 100, 90 used, an old entry of 20 and a new one of 40, the total would be 110 and the
  // excess 10.
  const std::uint64_t freed_by_own = existing != entries.end() ? existing->second.bytes : 0;
  const std::uint64_t after = used - freed_by_own + bytes;
  if (after > budget) {
    const std::uint64_t excess = after - budget;
    using Rank = std::tuple<std::uint8_t, std::uint64_t, std::uint64_t>;  // band, distance, item
    const Rank own{focus.band(item), focus.distance(item), item};
    std::vector<Rank> candidates;
    std::uint64_t candidate_bytes = 0;
    for (const auto& [key, entry] : entries) {
      if (key == item) continue;
      const Rank rank{focus.band(key), focus.distance(key), key};
      // Strictly less wanted by band, then by distance. An entry that ties with the new one stays,
      // so equals do not push each other out.
      const bool less_wanted =
          std::get<0>(rank) > std::get<0>(own) ||
          (std::get<0>(rank) == std::get<0>(own) && std::get<1>(rank) > std::get<1>(own));
      if (!less_wanted) continue;
      candidates.push_back(rank);
      candidate_bytes += entry.bytes;
    }
    // Evicting everything eligible would still not be enough, so nothing is evicted in vain.
    if (candidates.empty() || candidate_bytes < excess) return ThumbInsert::Refused;
    // Descending order puts the highest band and greatest distance first; the item number settles
    // ties.
    std::ranges::sort(candidates, std::greater<>());
    std::uint64_t freed = 0;
    for (const Rank& rank : candidates) {
      if (freed >= excess) break;
      // The size is read before evict erases the entry.
      freed += entries.find(std::get<2>(rank))->second.bytes;
      evict(std::get<2>(rank));
    }
  }
  // Looked up afresh after the evictions. A replaced entry is not counted as an eviction.
  if (const auto own_entry = entries.find(item); own_entry != entries.end()) {
    used -= own_entry->second.bytes;
    entries.erase(own_entry);
  }
  entries[item] = ThumbEntry{std::move(pixels), width, height, bytes, ++next_seq, level};
  used += bytes;
  ++revision;
  return ThumbInsert::Inserted;
}

}  // namespace rk::app
