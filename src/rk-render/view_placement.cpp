/*
 * Turns a view's scale mode, zoom, pan and rotation into a pixel rectangle and then into
 * clip-space vertices. Each placement takes the same steps: limit the zoom, compute the size on
 * screen, hold the pan within that size's overflow, then centre the result and add the pan. The
 * zoom about the cursor runs these steps for the old state, solves the centring formula for the
 * new pan and writes zoom and pan back to the caller's view. No state is kept between calls.
 */
#include "rk-render/view_placement.h"

#include <algorithm>
#include <cmath>

namespace rk::render {

namespace {

// Corner texture coordinates by rotation; rotation 1 shows the picture's bottom-left corner at
// the screen's top-left.
constexpr std::array<std::array<std::array<float, 2>, 4>, 4> kCornerUv = {{
    {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    {{{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
    {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}},
    {{{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
}};

using Size = DisplayedSize;

// A NaN zoom counts as the smallest.
float limited_zoom(float zoom) { return zoom > kMinZoom ? std::min(zoom, kMaxZoom) : kMinZoom; }

// The picture's size on screen at zoom `zoom` (already limited).
Size display_size(const ViewTransform& view, float zoom, std::uint32_t picture_width,
                  std::uint32_t picture_height, float vw, float vh) {
  // Only the low bit matters here and the low two bits pick the corner row in place_image_quad, so
  // a rotation of 5 acts as 1 in both places.
  const bool turned = (view.rotation & 1) != 0;
  const float rw = float(turned ? picture_height : picture_width);
  const float rh = float(turned ? picture_width : picture_height);
  // Must come before the ratios, which divide by the picture's sides.
  if (vw == 0 || vh == 0 || rw == 0 || rh == 0) return {0, 0};
  float ratio = 1.0f;
  if (view.scale_mode != ScaleMode::Original) {
    // The smaller ratio shows the whole picture, the larger covers the viewport: 4000x3000 in
    // 1000x1000 has ratios 0.25 and 0.333, so Fit gives 1000x750 and Fill 1333x1000.
    ratio =
        view.scale_mode == ScaleMode::Fit ? std::min(vw / rw, vh / rh) : std::max(vw / rw, vh / rh);
    if (std::isnan(ratio)) ratio = vw / rw;
  }
  return {rw * ratio * zoom, rh * ratio * zoom};
}

// Pan held within half the overflow on each axis: a picture smaller than the viewport on an
// axis is centred on it.
std::array<float, 2> limited_pan(float pan_x, float pan_y, Size display, float vw, float vh) {
  // std::max keeps a NaN overflow as the limit.
  const float ax = std::max((display.width - vw) / 2, 0.0f);
  const float ay = std::max((display.height - vh) / 2, 0.0f);
  // The argument order matters for a NaN pan: std::max returns its first argument when the
  // comparison fails, so the pan becomes the lower limit.
  return {std::min(ax, std::max(-ax, pan_x)), std::min(ay, std::max(-ay, pan_y))};
}

}  // namespace

DisplayedSize displayed_size(const ViewTransform& view, std::uint32_t picture_width,
                             std::uint32_t picture_height, std::uint32_t viewport_width,
                             std::uint32_t viewport_height) {
  return display_size(view, limited_zoom(view.zoom), picture_width, picture_height,
                      float(viewport_width), float(viewport_height));
}

std::array<float, 2> clamp_pan(DisplayedSize size, std::uint32_t viewport_width,
                               std::uint32_t viewport_height, float pan_x, float pan_y) {
  return limited_pan(pan_x, pan_y, size, float(viewport_width), float(viewport_height));
}

Placement place_image_quad(const ViewTransform& view, std::uint32_t picture_width,
                           std::uint32_t picture_height, std::uint32_t viewport_width,
                           std::uint32_t viewport_height) {
  const float vw = float(viewport_width), vh = float(viewport_height);
  const Size display =
      display_size(view, limited_zoom(view.zoom), picture_width, picture_height, vw, vh);
  const auto [pan_x, pan_y] = limited_pan(view.pan_x, view.pan_y, display, vw, vh);
  Placement p;
  p.uv = kCornerUv[view.rotation & 3];
  // With no pan, a height of 750 in a viewport of 1000 starts at 500 - 375 = 125.
  p.x = pan_x + vw / 2 - display.width / 2;
  p.y = pan_y + vh / 2 - display.height / 2;
  p.width = display.width;
  p.height = display.height;
  return p;
}

QuadVertices image_quad_vertices(const ViewTransform& view, std::uint32_t picture_width,
                                 std::uint32_t picture_height, std::uint32_t surface_width,
                                 std::uint32_t surface_height, std::uint32_t toolbar_inset) {
  // Compared before subtracting, since the unsigned difference would wrap to a huge band when the
  // inset exceeds the surface.
  const std::uint32_t band =
      std::max(surface_height > toolbar_inset ? surface_height - toolbar_inset : 0u, 1u);
  Placement p = place_image_quad(view, picture_width, picture_height, surface_width, band);
  // From band coordinates to surface coordinates, which the division by the full surface height
  // below expects.
  p.y += float(toolbar_inset);
  const float w = float(std::max(surface_width, 1u)), h = float(std::max(surface_height, 1u));
  const std::array<std::array<float, 2>, 4> corners = {
      {{p.x, p.y}, {p.x + p.width, p.y}, {p.x + p.width, p.y + p.height}, {p.x, p.y + p.height}}};
  QuadVertices vertices{};
  for (std::size_t i = 0; i < 4; ++i) {
    vertices[i * 4 + 0] = 2 * corners[i][0] / w - 1;
    // Clip-space y grows upward while pixel y grows downward, hence the flipped sign.
    vertices[i * 4 + 1] = 1 - 2 * corners[i][1] / h;
    vertices[i * 4 + 2] = p.uv[i][0];
    vertices[i * 4 + 3] = p.uv[i][1];
  }
  return vertices;
}

void zoom_view_at(ViewTransform& view, float factor, float cursor_x, float cursor_y,
                  std::uint32_t picture_width, std::uint32_t picture_height,
                  std::uint32_t viewport_width, std::uint32_t viewport_height) {
  // Uses the held pan, so the zoom starts from what is on screen even if the stored pan lies
  // beyond the limits.
  const Placement before =
      place_image_quad(view, picture_width, picture_height, viewport_width, viewport_height);
  // Written as negations so that a NaN size returns too; both sizes are divisors below.
  if (!(before.width > 0) || !(before.height > 0)) return;
  const float zoom = limited_zoom(view.zoom * factor);
  if (zoom == limited_zoom(view.zoom)) return;

  const float vw = float(viewport_width), vh = float(viewport_height);
  view.zoom = zoom;
  const Size display = display_size(view, zoom, picture_width, picture_height, vw, vh);
  // The picture point under the cursor keeps its place.
  const float fx = (cursor_x - before.x) / before.width;
  const float fy = (cursor_y - before.y) / before.height;
  // The centring formula of place_image_quad solved for the pan. Doubling a fitted 4000x3000
  // picture in 1000x1000 with the cursor at (0, 125) gives pan (500, 375); the limits are 500 and
  // 250, so y is held at 250 and the point shifts on that axis.
  const float pan_x = cursor_x - fx * display.width + display.width / 2 - vw / 2;
  const float pan_y = cursor_y - fy * display.height + display.height / 2 - vh / 2;
  const auto [x, y] = limited_pan(pan_x, pan_y, display, vw, vh);
  view.pan_x = x;
  view.pan_y = y;
}

}  // namespace rk::render
