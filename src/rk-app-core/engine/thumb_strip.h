#pragma once
// ThumbStrip: the engine's side of the thumbnail strip. It keeps the finished thumbnails in a
// byte-budgeted ThumbCache, the item ranges the panel reports, the items whose thumbnail failed,
// and the channel pair to the one long-lived derive thread, which shrinks images the engine has
// already decoded into 512-pixel thumbnails. No file is decoded for the strip itself.
//
//   strip.spawn_derive();                  // once, when the strip opens (or for a video poster)
//   strip.submit(item, std::move(image));  // never waits: a full queue drops the image
//   if (strip.poll(current_item)) ...      // per tick: the cache changed
//
// Main thread only (a value inside the application core). The derive thread owns only its two
// channel ends; the request channel holds at most 3 jobs.

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rk-decode/decoded_image.h"
#include "rk-platform/channel.h"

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

// What a thumbnail is wanted for: band 0 visible, 1 near, 2 within `far` of the focus, 3 beyond.
struct ThumbFocus {
  ItemRange visible;
  ItemRange near;
  std::uint64_t focus = 0;
  std::uint64_t far = 64;

  std::uint8_t band(std::uint64_t item) const;
  std::uint64_t distance(std::uint64_t item) const {
    return item > focus ? item - focus : focus - item;
  }
};

struct ThumbEntry {
  std::vector<std::uint8_t> pixels;  // RGBA8, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
  std::uint64_t seq = 0;
  std::uint8_t level = 0;  // 1: made from a full image, 0: from a preview
};

enum class ThumbInsert : std::uint8_t { Inserted = 0, Kept = 1, Refused = 2 };

inline constexpr std::uint64_t kThumbCacheBudget = 256'000'000;
inline constexpr std::uint32_t kThumbEdge = 512;

struct ThumbCache {
  std::unordered_map<std::uint64_t, ThumbEntry> entries;
  std::uint64_t budget = kThumbCacheBudget;
  std::uint64_t used = 0;
  std::uint64_t revision = 0;    // +1 on every insertion, eviction and reset
  std::uint64_t generation = 0;  // +1 on every reset; older derivations are dropped
  std::uint64_t next_seq = 0;
  std::uint64_t evictions = 0;  // thumbnails with pixels removed to stay within a budget

  // Removes the item's entry to free its bytes: `used` drops by them when it held pixels (and
  // that counts as an eviction). Nothing for an item not cached.
  void evict(std::uint64_t item);

  // Inserts a thumbnail of `pixels.size()` bytes. Kept when a better one (higher level) is
  // cached. Over the budget it evicts entries less wanted than the new one (higher band, or the
  // same band and farther from the focus), least wanted first, but only when they free enough:
  // otherwise Refused with nothing evicted.
  ThumbInsert insert(std::uint64_t item, std::uint8_t level, std::uint32_t width,
                     std::uint32_t height, std::vector<std::uint8_t> pixels,
                     const ThumbFocus& focus);
};

// One request to the derive thread, and its answer. A derivation that yields no thumbnail
// answers without one, so that every request is accounted for.
struct ThumbJob {
  rk::decode::DecodedImage image;
  std::uint64_t generation = 0;
  std::uint64_t item = 0;
};
struct ThumbReady {
  std::optional<rk::decode::DecodedImage> thumbnail;
  std::uint64_t generation = 0;
  std::uint64_t item = 0;
};

inline constexpr std::size_t kThumbRequestCapacity = 3;

// The derive thread's body: serves jobs in order until the request channel closes or results
// can no longer be delivered.
void thumb_derive_loop(rk::platform::Receiver<ThumbJob> requests,
                       rk::platform::Sender<ThumbReady> results);

struct ThumbStrip {
  // Scroll requests to the panel: the strip follows `center_request` (item, seq).
  std::optional<std::pair<std::uint64_t, std::uint64_t>> center_request;
  std::optional<ThumbWindow> window;
  std::uint8_t scroll_intent = 0;  // 0 none, 1 set by the panel, 2 follow the current item
  std::uint64_t scroll_seq = 0;    // with scroll_intent 2
  std::uint64_t seq = 0;           // the last sequence number handed out
  std::optional<rk::platform::Sender<ThumbJob>> derive_requests;
  std::optional<rk::platform::Receiver<ThumbReady>> derive_results;
  std::optional<std::chrono::steady_clock::time_point> t0;  // "[thumb-diag]" only
  std::uint64_t tiles = 0;
  ThumbCache cache;
  std::unordered_set<std::uint64_t> failed;  // items whose thumbnail could not be made
  std::set<std::pair<std::uint64_t, std::uint64_t>> pending;  // (generation, item) in flight
  std::uint64_t pending_count = 0;
  bool open = false;  // opened once; never closed again during the run
  bool derive_spawned = false;
  // An image was dropped at a full request channel: ask for the strip's thumbnails again once
  // the derive thread has made room (nothing else may ask again while the window is idle).
  bool ask_again = false;

  bool has_thumbnail(std::uint64_t item) const { return cache.entries.contains(item); }
  bool has_pending(std::uint64_t item) const { return pending.contains({cache.generation, item}); }

  // Forgets every thumbnail, failure and request in flight: the item list changed.
  void reset();
  // Asks the panel to bring `item` into view (a new sequence number).
  void follow(std::uint64_t item);
  // Starts the derive thread and its channels, once.
  void spawn_derive();
  // Hands an image to the derive thread without waiting; false when it was dropped (at a full
  // channel ask_again is set).
  bool submit(std::uint64_t item, rk::decode::DecodedImage image);
  // What the cache keeps first around `item`: the panel's ranges, or the item alone before the
  // panel reported any.
  ThumbFocus focus_on(std::uint64_t item) const;
  // Puts a finished RGBA8 thumbnail into the cache (level 1 unless it is a preview).
  ThumbInsert insert_thumbnail(std::uint64_t item, const rk::decode::DecodedImage& thumb,
                               const ThumbFocus& focus);
  // Takes the finished thumbnails into the cache; true when anything was inserted. With `diag`
  // (strip opened with "[thumb-diag]" on) tile 1 and every tenth tile are reported.
  bool poll(std::uint64_t focus, std::ostream* diag);
};

}  // namespace rk::app
