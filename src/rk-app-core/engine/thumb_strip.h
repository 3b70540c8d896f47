#pragma once
// ThumbStrip: the engine's side of the thumbnail strip as the display pipeline sees it: whether
// it was opened, the item ranges the panel shows, the thumbnails cached, the items whose
// thumbnail failed and the derivations in flight. The derive thread, the cache's budget and
// eviction, and the strip's polling grow here with the strip itself.
//
// A value inside the application core; main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rk-decode/decoded_image.h"

namespace rk::app {

// Inclusive item ranges reported by the panel's drawing.
struct ItemRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool contains(std::uint64_t item) const { return item >= first && item <= last; }
};

struct ThumbWindow {
  ItemRange visible;
  ItemRange near;  // the visible range widened by twice its span plus 2 on each side
};

struct ThumbEntry {
  std::vector<std::uint8_t> pixels;  // RGBA8, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
  std::uint64_t seq = 0;
  std::uint8_t level = 0;  // 1: made from a full image, 0: from a preview
};

struct ThumbCache {
  std::unordered_map<std::uint64_t, ThumbEntry> entries;
  std::uint64_t generation = 0;  // +1 on every reset; older derivations are dropped
  std::uint64_t revision = 0;
};

struct ThumbStrip {
  bool open = false;  // opened once; never closed again during the run
  std::optional<ThumbWindow> window;
  ThumbCache cache;
  std::unordered_set<std::uint64_t> failed;  // items whose thumbnail could not be made
  std::set<std::pair<std::uint64_t, std::uint64_t>> pending;  // (generation, item) in flight
  std::uint64_t pending_count = 0;

  bool has_thumbnail(std::uint64_t item) const { return cache.entries.contains(item); }
  bool has_pending(std::uint64_t item) const { return pending.contains({cache.generation, item}); }
  // Forgets every thumbnail, request and range: the item list changed.
  void reset();
};

}  // namespace rk::app
