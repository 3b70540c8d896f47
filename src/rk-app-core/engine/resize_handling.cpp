// A new client-area size or DPI scale. The cheap things happen at once: the renderer gets the
// new size and a resident Original is shown scaled by the GPU. Before the first change of a
// burst the sharp Fit on screen is kept in a fit-stash entry, so that coming back to that size
// shows it again with no decode. The ring rebuild waits until the size has been stable for the
// settle time (the frame tick does it).

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"

namespace rk::app {

namespace {

constexpr std::uint32_t kSmallViewport = 400;
constexpr std::chrono::milliseconds kSettleDelay{180};
// Just after a full-screen switch the size is final at once.
constexpr std::chrono::milliseconds kFullscreenSettleDelay{50};
constexpr std::chrono::milliseconds kFullscreenWindow{500};

}  // namespace

void AppCore::handle_resize(std::uint32_t width, std::uint32_t height, float scale) {
  if (width == 0 || height == 0) return;  // minimised
  if (std::abs(scale - scale_factor) > std::numeric_limits<float>::epsilon()) {
    scale_factor = scale;
    reset_view_state();
  }
  window_size = {width, height};
  if (sharp_diag() && std::min(width, height) < kSmallViewport) {
    diag() << fmt::format(
        "[sharp-diag] resize to SMALL viewport {}x{} (scale={}) — fit-collapse suspect for the "
        "stuck-preview bug\n",
        width, height, scale);
  }
  if (fit_viewport == Viewport{width, height}) return;

  // The sharp Fit on screen, kept at the start of a burst of resizes.
  if (!resize_settle_at && view.scale_mode == ViewScaleMode::Fit && fit_viewport && displayed &&
      displayed == target && !preview_resident.contains(*displayed)) {
    const std::uint64_t item = *displayed;
    if (const auto slot = ring.lookup(item, FitMode::Fit)) {
      const Viewport old = *fit_viewport;
      const auto holds = [&](std::size_t k, Viewport size) {
        return fit_stash[k] && fit_stash[k]->item == item &&
               fit_stash[k]->content_gen == content_gen && fit_stash[k]->width == size.width &&
               fit_stash[k]->height == size.height;
      };
      const Viewport next{width, height};
      std::size_t k = 0;
      if (holds(0, old)) {
        k = 0;
      } else if (holds(1, old)) {
        k = 1;
      } else if (fit_stash[0] && fit_stash[0]->item == item && holds(0, next) && !holds(1, next)) {
        k = 1;  // entry 0 holds the size the window goes to: keep it
      }
      if (!render_host || render_host->stash_fit(k, *slot)) {
        const auto turns = item_rotations.find(item);
        fit_stash[k] = FitStash{item,
                                content_gen,
                                old.width,
                                old.height,
                                ring.bytes_of(item, FitMode::Fit).value_or(0),
                                toolbar_inset,
                                turns != item_rotations.end() && turns->second % 2 == 1};
        sync_stash_reservation();
        if (sharp_diag()) {
          diag() << fmt::format("[sharp-diag] fit-stash captured item={} {}x{} (slot {})\n", item,
                                old.width, old.height, k);
        }
      }
    }
  }

  fit_viewport = Viewport{width, height};
  if (render_host) render_host->resize(width, height);
  if (displayed && displayed == target) {
    if (const auto original = ring.lookup(*displayed, FitMode::Original)) {
      // The full-resolution picture, scaled by the GPU, while no Fit for this size exists.
      original_shown_for = displayed;
      present_slot(*displayed, *original, FitMode::Original);
    }
  }
  // A playing video pauses until the size settles.
  if (video && video->session.state() == VideoSessionState::Playing) {
    video->session.pause(frame_time);
    shell_requests.push_back(shell::PauseVideoAudio{});
    paused_by_resize = true;
  }
  const bool after_fullscreen =
      fullscreen_toggled_at && (*fullscreen_toggled_at > frame_time ||
                                frame_time - *fullscreen_toggled_at < kFullscreenWindow);
  resize_settle_at = frame_time + (after_fullscreen ? kFullscreenSettleDelay : kSettleDelay);
}

}  // namespace rk::app
