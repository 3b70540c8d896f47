// The thumbnail strip's own state: its derive thread and the requests in flight, the scroll
// requests to the panel, and taking finished thumbnails into the cache.

#include "rk-app-core/engine/thumb_strip.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "rk-decode/thumbnail.h"
#include "rk-platform/thread.h"

namespace rk::app {

namespace {

constexpr std::uint64_t kTileReportEvery = 10;

}  // namespace

// Body of the derive thread: one job at a time, until recv yields no more jobs or a result can no
// longer be sent. The job's generation and item travel with the result, so poll can tell which
// request it answers and whether it is still current.
void thumb_derive_loop(rk::platform::Receiver<ThumbJob> requests,
                       rk::platform::Sender<ThumbReady> results) {
  while (auto job = requests.recv()) {
    ThumbReady ready{rk::decode::derive_thumbnail(std::move(job->image), kThumbEdge),
                     job->generation, job->item};
    if (!results.send(std::move(ready))) return;
  }
}

// Forgets all thumbnails and requests. Jobs already on the derive thread are not called back: the
// new generation makes poll drop their results, and pending_count is left alone because poll
// lowers it as each one arrives.
void ThumbStrip::reset() {
  cache.entries.clear();
  cache.used = 0;
  ++cache.revision;
  ++cache.generation;
  failed.clear();
  pending.clear();
}

// The scroll and centre requests carry the same new sequence number, which sets them apart from
// earlier requests even for the same item.
void ThumbStrip::follow(std::uint64_t item) {
  ++seq;
  scroll_intent = 2;
  scroll_seq = seq;
  center_request = std::pair{item, seq};
}

void ThumbStrip::spawn_derive() {
  // Makes repeated calls harmless: the thread and its channels are set up once.
  if (derive_spawned) return;
  derive_spawned = true;
  // Requests are bounded so that images waiting to be scaled cannot pile up; submit sees a full
  // queue and gives up. Results are unbounded, so the derive thread need not wait for poll.
  auto [request_sender, request_receiver] =
      rk::platform::Channel<ThumbJob>::bounded(kThumbRequestCapacity);
  auto [result_sender, result_receiver] = rk::platform::Channel<ThumbReady>::unbounded();
  derive_requests = std::move(request_sender);
  derive_results = std::move(result_receiver);
  // The thread body must be copyable; the receiving end is not, so it travels in a box.
  auto requests = std::make_shared<rk::platform::Receiver<ThumbJob>>(std::move(request_receiver));
  rk::platform::spawn_thread({.name = "rk-thumb-derive"}, [requests, results = std::move(
                                                                         result_sender)]() mutable {
    thumb_derive_loop(std::move(*requests), std::move(results));
  }).detach();
}

// Returns true only when the job was queued. The image is taken by value and is gone for the
// caller either way.
bool ThumbStrip::submit(std::uint64_t item, rk::decode::DecodedImage image) {
  if (!derive_spawned) return false;
  const auto cached = cache.entries.find(item);
  if (cached != cache.entries.end() && cached->second.level == 1 && !image.is_preview) {
    return false;
  }
  // Only these two pixel formats are passed on to the derive thread; an image in another one gets
  // no thumbnail from here.
  if (image.pixel_format != rk::decode::PixelFormat::Rgba8 &&
      image.pixel_format != rk::decode::PixelFormat::Rgba16F) {
    return false;
  }
  if (!derive_requests) return false;
  // The job is stamped with the generation current now, the one poll later compares. A full queue
  // does not block the caller; ask_again records that the request has to be repeated.
  if (!derive_requests->try_send(ThumbJob{std::move(image), cache.generation, item})) {
    ask_again = true;
    return false;
  }
  ++pending_count;
  pending.insert({cache.generation, item});
  return true;
}

// Until the strip has a window, both ranges are made from the item alone, so other thumbnails are
// ranked by their distance from it.
ThumbFocus ThumbStrip::focus_on(std::uint64_t item) const {
  ThumbFocus focus;
  focus.visible = window ? window->visible : ItemRange{item, item};
  focus.near = window ? window->near : ItemRange{item, item};
  focus.focus = item;
  return focus;
}

ThumbInsert ThumbStrip::insert_thumbnail(std::uint64_t item, const rk::decode::DecodedImage& thumb,
                                         const ThumbFocus& focus) {
  // A thumbnail made from a preview gets the lower level, so one from the full picture can replace
  // it but not the reverse.
  const std::uint8_t level = thumb.is_preview ? 0 : 1;
  std::vector<std::uint8_t> pixels(thumb.pixels.begin(), thumb.pixels.end());
  return cache.insert(item, level, thumb.width, thumb.height, std::move(pixels), focus);
}

// Takes in whatever the derive thread has finished, without waiting, and returns true when at
// least one thumbnail entered the cache. Before spawn_derive there is no result channel and
// nothing to do.
bool ThumbStrip::poll(std::uint64_t focus_item, std::ostream* diag) {
  if (!derive_results) return false;
  std::vector<ThumbReady> arrived;
  while (auto ready = derive_results->try_recv()) {
    // Bookkeeping is done for every arrival, including results that are dropped below, or their
    // requests would stay pending.
    if (pending_count > 0) --pending_count;
    pending.erase({ready->generation, ready->item});
    arrived.push_back(std::move(*ready));
  }
  // One focus serves the whole batch, so all arrivals are ranked against the same position.
  const ThumbFocus focus = focus_on(focus_item);
  bool changed = false;
  for (ThumbReady& ready : arrived) {
    // Results from before a reset carry an older generation; their item numbers may mean other
    // pictures now.
    if (ready.generation != cache.generation || !ready.thumbnail) continue;
    if (insert_thumbnail(ready.item, *ready.thumbnail, focus) != ThumbInsert::Inserted) continue;
    changed = true;
    // Tiles are counted and timed only once a start instant is set; the insertion counts as a
    // change regardless.
    if (!t0) continue;
    ++tiles;
    // Reports the first tile and then every tenth: 1, 10, 20 and so on.
    if (diag && (tiles == 1 || tiles % kTileReportEvery == 0)) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - *t0)
                          .count();
      *diag << fmt::format("[thumb-diag] tile #{} at {} ms\n", tiles, ms);
    }
  }
  return changed;
}

}  // namespace rk::app
