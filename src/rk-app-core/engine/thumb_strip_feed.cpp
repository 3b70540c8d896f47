// The application core and its thumbnail strip: opening and toggling the strip, handing it the
// images the engine decoded anyway, and taking its finished thumbnails each tick.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"

namespace rk::app {

void AppCore::feed_thumb_strip(DecodeResult result) {
  if (result.kind != DecodeKind::Image) return;
  const std::uint64_t item = result.item;
  if (is_video_item(item)) {
    // A video's picture feeds the strip even before it was opened: it is its only thumbnail.
    thumbs.spawn_derive();
  } else if (!thumbs.open) {
    return;
  }
  if (auto image = std::move(result).take_image()) submit_thumb_source(item, std::move(*image));
}

void AppCore::submit_thumb_source(std::uint64_t item, rk::decode::DecodedImage image) {
  thumbs.submit(item, std::move(image));
}

void AppCore::reset_thumb_strip() { thumbs.reset(); }

bool AppCore::poll_thumbnails() {
  const bool changed = thumbs.poll(playlist.is_empty() ? 0 : playlist.current, &diag());
  // An image dropped at a full channel is asked for again as soon as there is room; the
  // requests in flight keep the tick running until then.
  if (thumbs.ask_again && thumbs.pending_count < kThumbRequestCapacity) {
    thumbs.ask_again = false;
    refresh_prefetch();
  }
  return changed;
}

void AppCore::open_thumb_strip() {
  thumbs.open = true;
  if (thumb_diag() && !thumbs.t0) {
    thumbs.t0 = std::chrono::steady_clock::now();
    thumbs.tiles = 0;
    diag() << "[thumb-diag] strip opened — t0\n";
  }
  thumbs.spawn_derive();
  if (!playlist.is_empty()) thumbs.follow(playlist.current);
  refresh_prefetch();
  queue_refresh_overlay(shell_requests);
}

void AppCore::toggle_thumbnails() {
  if (panels_hidden) {
    panels_hidden = false;
    left_panel_on = true;
    left_panel_tab = kLeftPanelThumbnails;
    open_thumb_strip();
    return;
  }
  const bool hide = left_panel_on && left_panel_tab == kLeftPanelThumbnails;
  left_panel_on = !hide;
  if (!hide) left_panel_tab = kLeftPanelThumbnails;
  // The HUD folder tree gives way to the strip, and comes back drawn afresh.
  if (render_host) render_host->set_tree_layer(nullptr, 0);
  tree_rows_key.reset();
  sync_tree_panel();
  render_frame();
  if (hide) {
    queue_refresh_overlay(shell_requests);  // the strip stays open
  } else {
    open_thumb_strip();
  }
}

}  // namespace rk::app
