// The watch over the displayed preview and the GPU sharpen. A preview that waits 2 s for its
// sharp image makes the watchdog fire, which forces the prefetch to ask for the full decode
// again; whenever the preview's Original is resident, the sharp Fit is derived from it on the
// GPU instead of decoding the file again.

#include "rk-app-core/engine/sharpen_watchdog.h"

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/diag_text.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/gpu_derivation.h"

namespace rk::app {

namespace {

constexpr std::uint8_t kMaxAttempts = 255;

}  // namespace

bool AppCore::watch_displayed_preview() {
  SharpenWatchdog& watchdog = sharpen_watchdog;
  const bool watched = displayed && ring.lookup(*displayed, wanted_rep()) &&
                       preview_resident.contains(*displayed) && target == displayed &&
                       is_shown(*displayed) && !is_video_item(*displayed) &&
                       !is_archive_item(*displayed) && !is_raw_item(*displayed);
  if (!watched) {
    watchdog.since.reset();
    return false;
  }
  const std::uint64_t item = *displayed;
  if (!watchdog.since || watchdog.item != item) {
    watchdog.since = frame_time;
    watchdog.item = item;
    watchdog.fired = false;
    return false;
  }
  if (watchdog.fired) return false;
  const Duration lingered = frame_time - *watchdog.since;
  if (lingered < kSharpenWatchdogDelay) return false;
  watchdog.fired = true;
  if (watchdog.attempts < kMaxAttempts) ++watchdog.attempts;
  const bool cleared = upgrade_done.erase(item) > 0;
  if (sharp_diag()) {
    diag() << fmt::format(
        "[sharp-diag] preview watchdog FIRED item={} (lingered {}, attempt {}, held_nav={}, "
        "cleared_upgrade_done={}) — forcing sharpen\n",
        item, seconds_text(lingered), watchdog.attempts, held_nav(), cleared);
  }
  return true;
}

void AppCore::gpu_sharpen_displayed(bool nav, bool delay_over) {
  if (!gpu_scaling_allowed()) return;
  if (nav && delay_over && !sharpen_watchdog.armed_and_fired()) return;
  const auto awaiting = displayed_awaiting_upgrade();
  if (!awaiting || !fit_wanted()) return;
  const std::uint64_t item = *awaiting;
  const auto fit = ring.lookup(item, FitMode::Fit);
  const auto original = ring.lookup(item, FitMode::Original);
  if (!fit || !original || fit == original) return;

  const Viewport box = fit_box(item, fit_viewport->width, fit_viewport->height);
  ring.make_room(item, FitMode::Fit, std::uint64_t{box.width} * box.height * 8, last_plan);
  if (!render_host) return;
  const rk::render::SlotIdentity identity{item, content_gen, FitMode::Fit};
  const auto derived =
      request_gpu_sharpen(*render_host, *original, *fit, box.width, box.height, identity);
  if (!derived) return;  // the CPU full decode the prefetch asked for stays the fallback

  ring.set_bytes(item, FitMode::Fit, derived->bytes);
  preview_resident.erase(item);
  if (original_shown_for == item) original_shown_for.reset();
  if (const auto started = sharpen_started.find(item); started != sharpen_started.end()) {
    if (displayed == item) {
      record_stage(
          metrics, stage::kSharpen,
          std::chrono::duration_cast<std::chrono::nanoseconds>(frame_time - started->second));
    }
    sharpen_started.erase(started);
  }
  note_cached_for_perf(item);
  if (sharp_diag()) {
    diag() << fmt::format(
        "[sharp-diag] GPU-sharpened item={} {}x{} from its resident Original — CPU sharpen "
        "skipped\n",
        item, derived->width, derived->height);
  }
  if (displayed == item && displayed_rep != kDisplayedOriginal) {
    render_host->present_slot(*fit, identity);
    displayed_rep = kDisplayedFit;
    render_frame();
  }
}

}  // namespace rk::app
