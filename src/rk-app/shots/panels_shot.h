#pragma once
// The panels screenshot: the main window's overlay panels painted by draw_overlay_panels from the
// demo scene, rendered headless into a 2400 x 1400 texture, laid over a grey ramp and written as
// an opaque PNG. The GUI runs RK_SHOT_WARMUP times first (sizes, fonts and animations settle;
// with RK_SHOT_LAG those runs see the folder panel alone), then once more for the capture.
//
//   if (auto shot = run_panels_shot({.path = "panels.png", .tab = 1}); !shot) ...
//
// Main thread; reads no preference file.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "rk-app/overlay/overlay_frame.h"
#include "rk-app/shots/shot_switches.h"
#include "rk-platform/gpu_device.h"
#include "rk-ui/fonts.h"

namespace rk::app {

inline constexpr std::uint32_t kPanelsShotWidth = 2400, kPanelsShotHeight = 1400;
inline constexpr std::uint8_t kLagPanelAlpha = 242;
inline constexpr std::size_t kLagTreeRows = 4;

// The warm-up runs' frame: the demo frame's folder tree cut to its first four rows (no archive
// rows), nothing else, both panels fully in, panel alpha 242.
OverlayFrame build_lag_frame(const OverlayFrame& demo);

// The grey of the backdrop at (x, y): 60 at the top-left, 149 at the bottom-right.
std::uint8_t backdrop_grey(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                           std::uint32_t height);

// The rendered pixels (premultiplied sRGB colour, linear alpha, tightly packed rows) over the
// backdrop, in linear light: opaque pixels keep their colour, transparent ones show the ramp.
// Every alpha byte of the result is 255.
std::vector<std::uint8_t> composite_over_backdrop(std::span<const std::uint8_t> premultiplied,
                                                  std::uint32_t width, std::uint32_t height);

// The shot on a device whose context is current: the PNG written to the options' path.
std::expected<void, std::string> render_panels_shot(
    const ShotOptions& options, rk::platform::GpuDevice& device,
    const rk::ui::FontSources& fonts = rk::ui::system_font_sources());

// The mode: a headless GPU of its own, then the shot.
std::expected<void, std::string> run_panels_shot(const ShotOptions& options);

}  // namespace rk::app
