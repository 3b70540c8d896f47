// How the picture sits in the window: pan, zoom at the cursor, the scale modes, the cursor
// shape, and dropping the cached view pictures. What stands here is what the event entry needs;
// the zoom commands, rotation and the pan limits while dragging join it with the view commands.

#include "rk-app-core/engine/app_core.h"
#include "rk-render/view_placement.h"

namespace rk::app {

namespace {

// The picture can be dragged once it overflows the viewport by more than a pixel a side.
constexpr float kGrabOverflow = 1.0f;

}  // namespace

void AppCore::pan_by(float dx, float dy) {
  if (dx == 0.0f && dy == 0.0f) return;
  view.pan_x += dx;
  view.pan_y += dy;
  if (render_host) render_host->set_view_transform(view);
  render_frame();
}

void AppCore::zoom_at_cursor(float factor) {
  if (!fit_viewport || !render_host) return;
  const float x = last_cursor ? last_cursor->first : fit_viewport->width * 0.5f;
  const float y = last_cursor ? last_cursor->second : fit_viewport->height * 0.5f;
  const auto [width, height] = render_host->image_size();
  rk::render::zoom_view_at(view, factor, x, y, width, height, fit_viewport->width,
                           fit_viewport->height);
  rebind_same_item();
  render_host->set_view_transform(view);
  render_frame();
  update_cursor();
}

void AppCore::zoom_by(float factor) {
  view.zoom = std::min(std::max(view.zoom * factor, rk::render::kMinZoom), rk::render::kMaxZoom);
  rebind_same_item();  // the representation the new zoom needs, when it is resident
  if (render_host) render_host->set_view_transform(view);
  render_frame();
}

void AppCore::set_scale_mode(ViewScaleMode mode) {
  const ViewScaleMode old = view.scale_mode;
  view.scale_mode = mode;
  view.zoom = 1.0f;
  view.pan_x = view.pan_y = 0.0f;
  if (render_host) render_host->set_view_transform(view);
  if (mode == old) {
    render_frame();
    return;
  }
  if (displayed && displayed == target) {
    if (const auto slot = ring.lookup(*displayed, wanted_rep())) {
      present_slot(*displayed, *slot);
      refresh_prefetch();
      return;
    }
  }
  // The slot size depends on the scale mode.
  rebuild_ring(true);
  show_current_if_resident();
  refresh_prefetch();
}

void AppCore::update_cursor() {
  std::uint8_t kind = shell::kCursorDefault;
  if (drag_active) {
    kind = shell::kCursorGrabbing;
  } else if (fit_viewport && render_host) {
    const auto [width, height] = render_host->image_size();
    const auto placed = rk::render::place_image_quad(view, width, height, fit_viewport->width,
                                                     fit_viewport->height);
    const float over_x = (placed.width - static_cast<float>(fit_viewport->width)) * 0.5f;
    const float over_y = (placed.height - static_cast<float>(fit_viewport->height)) * 0.5f;
    if (over_x > kGrabOverflow || over_y > kGrabOverflow) kind = shell::kCursorGrab;
  }
  shell_requests.push_back(shell::SetCursor{kind});
}

void AppCore::reset_view_state() {
  info_line_item.reset();
  overlay_item.reset();
  if (item_count() == 0 && !scan_in_progress() && !archive_job) {
    queue_refresh_overlay(shell_requests);
  }
  shell_requests.push_back(shell::RequestRedraw{});
}

}  // namespace rk::app
