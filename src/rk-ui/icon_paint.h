#pragma once
// Icons in a GUI context: one texture per (icon, pixel size), rasterised on first use and kept in
// the context's data store for its lifetime (at most 34 x the pixel sizes in use), painted as one
// textured quad tinted with the wanted colour, so one texture serves every colour. Sizes are
// whole device pixels and positions snap to the pixel grid.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

#include "rk-ui/colour.h"
#include "rk-ui/icon.h"
#include "rk-ui/palette.h"
#include "rk-ui/response.h"
#include "rk-ui/texture_registry.h"
#include "rk-ui/ui_context.h"

namespace rk::ui {

// The icon's texture at px x px (named "rk_ui_icon", linear filtering, coverage values).
UiTexture icon_texture(UiContext& context, Icon icon, std::uint32_t px);

// The pixel size of an icon `points` wide at the context's pixels per point: rounded (halves
// up), at least 1 (a non-number gives 1).
std::uint32_t icon_pixels(float points, float pixels_per_point);

// Paints the icon in a square of the rectangle's larger side anchored at its top-left corner
// (snapped to the pixel grid), tinted; mirrored exchanges left and right.
void paint_icon(ImDrawList* list, const ImRect& rect, Icon icon, Colour tint,
                bool mirrored = false);

// An image widget of size x size points showing the icon in the tone's colour.
Response icon_image(const Palette& palette, Icon icon, float size, IconTone tone);

}  // namespace rk::ui
