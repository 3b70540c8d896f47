// After the window size settled: the current item shown again from what needs no decode, the
// stashed Fit made for exactly this size first, else the resident Original, else a Fit derived
// on the GPU.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"

namespace rk::app {

void AppCore::represent_from_fit_stash() {
  if (video && video->item == displayed && !is_terminal(video->session.state())) {
    refresh_after_video = true;  // closing the video shows the item again
    return;
  }
  if (timing.enabled) timing.start_resize(frame_time);
  target = playlist.is_empty() ? std::nullopt : std::optional(playlist.current);
  if (target) {
    reset_view_for(*target);
  } else {
    view.rotation = 0;
    view.zoom = 1.0f;
    view.pan_x = view.pan_y = 0.0f;
  }
  if (render_host) render_host->set_view_transform(view);

  if (target && fit_wanted()) {
    const std::uint64_t item = *target;
    const auto turns = item_rotations.find(item);
    const bool odd = turns != item_rotations.end() && turns->second % 2 == 1;
    for (std::size_t i = 0; i < fit_stash.size(); ++i) {
      const auto& entry = fit_stash[i];
      if (!entry || entry->item != item || entry->content_gen != content_gen ||
          entry->width != fit_viewport->width || entry->height != fit_viewport->height ||
          entry->odd_rotation != odd || entry->toolbar_inset != toolbar_inset) {
        continue;
      }
      if (render_host && render_host->present_stash(i)) {
        original_shown_for.reset();
        preview_resident.erase(item);
        upgrade_done.erase(item);
        sharpen_started.erase(item);
        mark_displayed(item);
        if (sharp_diag()) {
          diag() << fmt::format("[sharp-diag] fit-stash re-present item={} {}x{} — zero decode\n",
                                item, fit_viewport->width, fit_viewport->height);
        }
        refresh_prefetch();
        render_frame();
        return;
      }
      diag() << fmt::format(
          "[ring-desync] fit-stash mirror without a renderer texture (slot {}) — dropped\n", i);
      fit_stash[i].reset();
      sync_stash_reservation();
      break;
    }
  }
  if (target && displayed == target) {
    if (const auto original = ring.lookup(*target, FitMode::Original)) {
      present_slot(*target, *original, FitMode::Original);
    }
  }
  derive_fit_slot();
  refresh_prefetch();
  render_frame();
}

}  // namespace rk::app
