// The frame tick's test whether work remains: while it holds, the loop keeps ticking at the
// display rate; once it fails the loop may sleep until the next event or deadline.

#include <algorithm>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

bool AppCore::engine_busy() const {
  if (redraw_requested) return true;
  if (pool && pool->has_pending_work()) return true;
  if (!pending_results.empty() || !slot_uploads.empty()) return true;
  if (scan_in_progress() || archive_job) return true;
  if (thumbs.pending_count > 0) return true;
  if (!tree_listings.empty()) return true;  // the folder tree's child listings
  // A folder step's search or a tree build answers only to the tick's poll.
  if (folder_job.has_job()) return true;
  if (video_moving()) return true;
  // An animation's decode or a Live Photo's stream answers only to the tick's poll.
  if (animation_worker || live_photo_stream) return true;
  // So does the frame on screen while a window still brings it.
  if (animation && animation->window && !animation_shown_at) return true;
  // A text or description job keeps the tick polling until its answer is in.
  if (text_reader.awaiting() || descriptions.has_job()) return true;
  // So does a read of an item's details (a video's probe, a still image's EXIF): its answer
  // changes what the Details page shows.
  if (media_probe_job) return true;
  if (target && !is_shown(*target)) return true;
  const FitMode rep = wanted_rep();
  // A planned item the fit-stash shows needs no decode (the refresh asks for none), so it is
  // no work left either: counting it would keep the loop ticking for ever after a resize.
  // Nor is one the ring turned down: it stays out until the room changes, and what changes the
  // room (a step, a present, a rebuild) refreshes the prefetch anyway. A plan of 63 items beside
  // the neighbours' Originals outgrows the 64 slots, and waiting for its far end would keep the
  // loop ticking at the display rate for ever.
  return std::ranges::any_of(last_plan, [&](std::uint64_t item) {
    return !ring.lookup(item, rep) && !failed_items.contains(item) && !fit_stash_covers(item) &&
           !ring.is_refused(item, rep);
  });
}

}  // namespace rk::app
