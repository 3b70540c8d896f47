// How the picture sits in the window: pan, zoom (by a step, at the cursor), the scale modes, the
// quarter-turn rotation of the displayed item, the cursor shape, and dropping the cached HUD
// pictures. Every operation changes `view` and hands a copy to the renderer, which places the
// picture by the same rules (rk-render's displayed_size and clamp_pan).

#include "rk-app-core/engine/app_core.h"
#include "rk-render/view_placement.h"

namespace rk::app {

namespace {

// The picture can be dragged once it overflows the viewport by more than a pixel a side.
constexpr float kGrabOverflow = 1.0f;

}  // namespace

Viewport AppCore::placement_viewport() const {
  if (!fit_viewport) return {};
  const std::uint32_t band =
      fit_viewport->height > toolbar_inset ? fit_viewport->height - toolbar_inset : 0;
  return {fit_viewport->width, std::max(band, 1u)};
}

rk::render::DisplayedSize AppCore::displayed_picture_size() const {
  if (!fit_viewport || !render_host) return {};
  const auto [width, height] = render_host->image_size();
  const Viewport area = placement_viewport();
  return rk::render::displayed_size(view, width, height, area.width, area.height);
}

void AppCore::clamp_view_pan() {
  if (!fit_viewport || !render_host) return;
  const Viewport area = placement_viewport();
  const auto [x, y] = rk::render::clamp_pan(displayed_picture_size(), area.width, area.height,
                                            view.pan_x, view.pan_y);
  view.pan_x = x;
  view.pan_y = y;
}

void AppCore::pan_by(float dx, float dy) {
  if (dx == 0.0f && dy == 0.0f) return;
  view.pan_x += dx;
  view.pan_y += dy;
  clamp_view_pan();
  if (render_host) render_host->set_view_transform(view);
  render_frame();
}

void AppCore::zoom_by(float factor) {
  view.zoom = std::min(std::max(view.zoom * factor, rk::render::kMinZoom), rk::render::kMaxZoom);
  rebind_same_item();  // the representation the new zoom needs, when it is resident
  if (render_host) render_host->set_view_transform(view);
  render_frame();
}

void AppCore::zoom_at_cursor(float factor) {
  if (!fit_viewport || !render_host) return;
  // The anchor in the placement area, which starts below the toolbar band.
  const Viewport area = placement_viewport();
  const float x = last_cursor ? last_cursor->first : area.width * 0.5f;
  const float y =
      last_cursor ? last_cursor->second - static_cast<float>(toolbar_inset) : area.height * 0.5f;
  const auto [width, height] = render_host->image_size();
  rk::render::zoom_view_at(view, factor, x, y, width, height, area.width, area.height);
  rebind_same_item();
  render_host->set_view_transform(view);
  render_frame();
  update_cursor();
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

void AppCore::rotate(bool counter_clockwise) {
  if (!displayed) return;
  const std::uint64_t item = *displayed;
  const auto found = item_rotations.find(item);
  const std::uint8_t current = found == item_rotations.end() ? 0 : found->second;
  const auto turned = static_cast<std::uint8_t>((current + (counter_clockwise ? 3 : 1)) % 4);
  if (turned == 0) {
    item_rotations.erase(item);
  } else {
    item_rotations.insert_or_assign(item, turned);
  }
  // The item's recognised text and description were read in the old orientation.
  text_reader.forget(item);
  descriptions.forget(item);
  view.rotation = turned;
  if (render_host) render_host->set_view_transform(view);
  // The strip draws the item's thumbnail in its new orientation.
  if (thumb_strip_on_screen()) queue_refresh_overlay(shell_requests);
  show_toast(std::string(), counter_clockwise ? ToastIcon::RotatedLeft
                                              : ToastIcon::RotatedRight);  // draws the frame
}

void AppCore::update_cursor() {
  std::uint8_t kind = shell::kCursorDefault;
  if (drag_active) {
    kind = shell::kCursorGrabbing;
  } else if (fit_viewport && render_host) {
    const auto size = displayed_picture_size();
    const Viewport area = placement_viewport();
    const float over_x = std::max((size.width - static_cast<float>(area.width)) * 0.5f, 0.0f);
    const float over_y = std::max((size.height - static_cast<float>(area.height)) * 0.5f, 0.0f);
    if (over_x > kGrabOverflow || over_y > kGrabOverflow) kind = shell::kCursorGrab;
  }
  shell_requests.push_back(shell::SetCursor{kind});
}

void AppCore::reset_view_state() {
  loader.drawn = false;  // the loading pie is drawn again at the next tick
  info_line_item.reset();
  overlay_item.reset();
  if (left_panel_on) tree_rows_key.reset();  // the folder tree is drawn again at the new scale
  if (item_count() == 0 && !scan_in_progress() && !archive_job) {
    queue_refresh_overlay(shell_requests);
  }
  shell_requests.push_back(shell::RequestRedraw{});
}

}  // namespace rk::app
