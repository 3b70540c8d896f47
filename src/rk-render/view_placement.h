#pragma once
// Where the picture lands in the window: the rectangle and corner texture coordinates of the
// picture for a ViewTransform, the picture quad in clip space below the toolbar band, and zooming
// about a cursor position. Plain computations in f32 without GPU work; the viewer engine calls
// them directly too (wheel zoom at the cursor, the video rectangle under the subtitles).

#include <array>
#include <cstdint>

#include "rk-render/view_transform.h"

namespace rk::render {

// Texture coordinates of the corners top-left, top-right, bottom-right, bottom-left, then the
// rectangle in pixels from the viewport's top-left corner, y growing downward.
struct Placement {
  std::array<std::array<float, 2>, 4> uv{};
  float x = 0, y = 0, width = 0, height = 0;
};

// The picture's size on screen: turned by the rotation, scaled by the scale mode's ratio and the
// zoom (held within the zoom limits). (0, 0) when the picture or the viewport has no area.
struct DisplayedSize {
  float width = 0, height = 0;
};
DisplayedSize displayed_size(const ViewTransform& view, std::uint32_t picture_width,
                             std::uint32_t picture_height, std::uint32_t viewport_width,
                             std::uint32_t viewport_height);

// The pan held within half the overflow on each axis: a picture no larger than the viewport on
// an axis is centred on it, a larger one moves until its edge meets the viewport's.
std::array<float, 2> clamp_pan(DisplayedSize size, std::uint32_t viewport_width,
                               std::uint32_t viewport_height, float pan_x, float pan_y);

// The four vertices of the picture quad, clip-space x, y then u, v each, in the corner order
// above: the 64 bytes of the picture's vertex buffer.
using QuadVertices = std::array<float, 16>;

Placement place_image_quad(const ViewTransform& view, std::uint32_t picture_width,
                           std::uint32_t picture_height, std::uint32_t viewport_width,
                           std::uint32_t viewport_height);

// The picture placed in the band of a surface below `toolbar_inset` pixels (the band is at least
// one pixel tall), in the surface's clip space.
QuadVertices image_quad_vertices(const ViewTransform& view, std::uint32_t picture_width,
                                 std::uint32_t picture_height, std::uint32_t surface_width,
                                 std::uint32_t surface_height, std::uint32_t toolbar_inset);

// Multiplies the zoom by `factor` (within the zoom limits) keeping the picture point under the
// cursor in place, and stores the pan that does so, held within the new overflow. Nothing
// changes when the picture has no area or the limited zoom stays as it is.
void zoom_view_at(ViewTransform& view, float factor, float cursor_x, float cursor_y,
                  std::uint32_t picture_width, std::uint32_t picture_height,
                  std::uint32_t viewport_width, std::uint32_t viewport_height);

}  // namespace rk::render
