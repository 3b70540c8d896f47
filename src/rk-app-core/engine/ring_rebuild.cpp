// Sizing the prefetch ring for the viewport, and making every decoded picture stale.

#include "rk-app-core/engine/app_core.h"
#include "rk-core/ring_sizing.h"

namespace rk::app {

void AppCore::rebuild_ring(bool keep_originals) {
  ++epoch;
  displayed_rep = kDisplayedUnknown;
  std::optional<rk::core::PixelSize> viewport;
  if (fit_viewport) viewport = rk::core::PixelSize{fit_viewport->width, fit_viewport->height};
  std::optional<rk::core::PixelSize> displayed_full;
  if (displayed_info) {
    displayed_full = rk::core::PixelSize{displayed_info->full_width, displayed_info->full_height};
  }
  const std::size_t slots = rk::core::ring_slot_count(
      rk::core::ring_frame_bytes(viewport, view.scale_mode == ViewScaleMode::Fit, displayed_full));

  if (keep_originals) {
    ring.release_fit_entries();
    // The resident Originals stay as the last plan ranks them: whatever it still wants need
    // not be decoded again.
    const auto moves = ring.rebuild(slots, last_plan);
    if (render_host) {
      std::vector<std::pair<std::size_t, std::size_t>> pairs;
      pairs.reserve(moves.size());
      for (const auto& move : moves) pairs.emplace_back(move.old_slot, move.new_slot);
      render_host->remap_ring(slots, pairs);
    }
  } else {
    ring = rk::core::PrefetchRing(slots, rk::core::kRingByteBudget);
    if (render_host) render_host->reset_ring(slots);
  }
  const auto reach = rk::core::plan_reach(slots);
  prefetch_ahead = reach.ahead;
  prefetch_behind = reach.behind;
  // The renderer gave up every upload in parts with its ring: what is still wanted lands again.
  requeue_slot_uploads();
  std::erase_if(pending_results,
                [&](const DecodeResult& result) { return !result.is_current(epoch, content_gen); });
}

void AppCore::invalidate_content() {
  ++content_gen;
  poster_requests.clear();
  no_full_poster.clear();
  poster_generation = content_gen;
  request_marks.clear();
  rebuild_ring(false);
  if (pool) pool->retarget(epoch, content_gen, source, {});
  reset_thumb_strip();
  for (std::size_t i = 0; i < fit_stash.size(); ++i) {
    if (std::exchange(fit_stash[i], std::nullopt) && render_host) render_host->drop_stash(i);
  }
  if (ring.held_bytes() != 0) ring.set_held_bytes(0);
}

}  // namespace rk::app
