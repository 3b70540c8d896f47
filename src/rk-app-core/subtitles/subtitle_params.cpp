/*
 * Turns a style's ratios into pixels in two steps: the text size comes from the height, then the
 * shadow, outline, radius and padding scale from that size.
 */
#include "rk-app-core/subtitles/subtitle_params.h"

#include <algorithm>

#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

// The larger of v and floor; a v that is not a number gives floor.
float at_least(float v, float floor) { return v > floor ? v : floor; }

}  // namespace

rk::hud::SubtitleParams subtitle_render_params(const SubtitleStyle& style, float width,
                                               float height) {
  rk::hud::SubtitleParams p;
  // Must come first, as the lengths below multiply the floored size: height 1080 with size_pct
  // 0.04 gives 43.2, height 0 gives 1.
  p.size_px = at_least(height * style.size_pct, 1);
  if (style.font_family && !rk::platform::trim_white_space(*style.font_family).empty()) {
    p.font_family = style.font_family;
  }
  if (style.shadow) {
    // The offsets keep their sign, so a shadow can fall up or left; just the blur is floored.
    p.shadow = rk::hud::SubtitleShadow{
        style.shadow->dx_ratio * p.size_px, style.shadow->dy_ratio * p.size_px,
        at_least(style.shadow->blur_ratio * p.size_px, 0), style.shadow->color};
  }
  p.color = style.color;
  p.outline_px = at_least(style.outline_ratio * p.size_px, 0);
  p.outline_color = style.outline_color;
  p.background = style.background;
  p.radius_px = at_least(style.background_radius_ratio * p.size_px, 0);
  p.pad_px = at_least(style.background_pad_ratio * p.size_px, 0);
  p.max_line_px = at_least(width * style.max_line_pct, 1);
  p.line_spacing = style.line_spacing;
  p.opacity = style.opacity;
  return p;
}

}  // namespace rk::app
