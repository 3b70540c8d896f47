#pragma once
// The rasteriser's drawing parameters for a subtitle style at a target size: every length of
// the style is a fraction of the text size, the text size a fraction of the height, the line
// width a fraction of the width.

#include "rk-app-core/settings/settings.h"
#include "rk-hud/subtitle_rasterizer.h"

namespace rk::app {

// width and height are the window's client size in physical pixels (the preview passes its
// canvas). size_px = max(height x size_pct, 1); lengths not below 0; a blank font family is the
// sans-serif one.
rk::hud::SubtitleParams subtitle_render_params(const SubtitleStyle& style, float width,
                                               float height);

}  // namespace rk::app
