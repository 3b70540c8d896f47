// Showing the current item from what is already resident, before any decode is asked for: the
// slot in the wanted representation, or a Fit derived on the GPU from the resident Original (or
// from the picture on screen); switching the displayed item between its Fit and Original after a
// zoom; and keeping the ring's budget in step with the fit-stash.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/gpu_derivation.h"

namespace rk::app {

bool AppCore::show_current_if_resident() {
  if (!target) return false;
  const std::uint64_t item = *target;
  if (is_shown(item)) return true;
  if (failed_items.contains(item)) {
    present_name_card(item);
    return true;
  }
  if (const auto slot = ring.lookup(item, wanted_rep())) return present_slot(item, *slot);
  return derive_fit_slot();
}

bool AppCore::derive_fit_slot() {
  if (!gpu_scaling_allowed()) return false;
  if (held_nav() || !target || !fit_wanted()) return false;
  const std::uint64_t item = *target;
  if (ring.lookup(item, FitMode::Fit)) return false;

  const Viewport box = fit_box(item, fit_viewport->width, fit_viewport->height);
  bool from_ring = true;
  std::size_t source_slot = 0;
  if (const auto original = ring.lookup(item, FitMode::Original)) {
    source_slot = *original;
  } else if (displayed == item && presented_epoch) {
    // The texture on screen. After a list rebuild the displayed index names the new list's
    // item while the old list's picture is still held; it was never presented, so it is no
    // source for this item's Fit.
    from_ring = false;
  } else {
    return false;
  }
  const auto reserved = ring.reserve(item, content_gen, FitMode::Fit, epoch,
                                     std::uint64_t{box.width} * box.height * 8, last_plan);
  if (!reserved) return false;
  const rk::render::SlotIdentity identity{item, content_gen, FitMode::Fit};
  const auto derived = render_host
                           ? request_gpu_fit(*render_host, from_ring, source_slot, reserved->slot,
                                             box.width, box.height, identity)
                           : std::nullopt;
  if (!derived) {
    ring.cancel_reservation(item, reserved->slot, content_gen, FitMode::Fit, epoch);
    return false;
  }
  if (!ring.mark_resident(item, reserved->slot, content_gen, FitMode::Fit, epoch)) {
    diag() << fmt::format("[ring-desync] mark_resident refused the derive slot {} item {}\n",
                          reserved->slot, item);
    return false;
  }
  clear_decode_failure(item);
  ring.set_bytes(item, FitMode::Fit, derived->bytes);
  preview_resident.erase(item);
  upgrade_done.erase(item);
  sharpen_started.erase(item);
  note_cached_for_perf(item);
  if (original_shown_for == item) original_shown_for.reset();
  if (sharp_diag()) {
    diag() << fmt::format(
        "[sharp-diag] GPU-derived Fit item={} {}x{} ({} B) — CPU re-decode skipped\n", item,
        derived->width, derived->height, derived->bytes);
  }
  if (displayed_rep == kDisplayedOriginal && displayed == item) return true;
  present_slot(item, reserved->slot);
  return true;
}

void AppCore::rebind_same_item() {
  if (!displayed || displayed != target || animation) return;
  const std::uint64_t item = *displayed;
  const FitMode want = wanted_fit_mode(item);
  if (displayed_rep != kDisplayedUnknown && displayed_rep == static_cast<std::uint8_t>(want)) {
    return;
  }
  std::optional<std::size_t> slot;
  if (want == FitMode::Original) slot = ring.lookup(item, FitMode::Original);
  if (!slot) slot = ring.lookup(item, wanted_rep());
  if (!slot) return;
  if (render_host) {
    render_host->set_view_transform(view);
    if (!render_host->present_slot(*slot, rk::render::SlotIdentity{item, content_gen, want})) {
      diag() << fmt::format("[ring-desync] rebind_same_item({}) missed for item {}\n", *slot, item);
      return;
    }
  }
  if (ring.pinned() != *slot) ring.set_pinned(*slot);
  displayed_rep = static_cast<std::uint8_t>(want);
  render_frame();
}

void AppCore::sync_stash_reservation() {
  const std::uint64_t held = stash_bytes(fit_stash);
  if (held != ring.held_bytes()) ring.set_held_bytes(held);
}

}  // namespace rk::app
