#pragma once
// The settings window's subtitle style preview: a synthetic film frame (a wide picture band
// between letterbox bars) with two sample lines drawn by the subtitle rasteriser and placed by
// the same vertical-offset rule as over a video.
//
// Main thread (the rasteriser's owner); the settings window asks again only when the style,
// the size or the bar colour changed.

#include <cstdint>
#include <vector>

#include "rk-app-core/settings/settings.h"
#include "rk-hud/subtitle_rasterizer.h"

namespace rk::app {

// The sample lines of the preview.
inline constexpr const char* kPreviewLines[2] = {"The quick brown fox", "jumps over the lazy dog"};

// RGBA8, max(width, 1) x max(height, 1) pixels, rows top to bottom, every alpha 255: the bottom
// rows of a canvas at least nine sixteenths of the width high. bar is the letterbox colour,
// red in bits 0-7, green in 8-15, blue in 16-23.
std::vector<std::uint8_t> render_subtitle_preview(rk::hud::SubtitleRasterizer& rasterizer,
                                                  const SubtitleStyle& style, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t bar);

}  // namespace rk::app
