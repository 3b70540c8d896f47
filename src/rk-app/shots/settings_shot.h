#pragma once
// The settings screenshot: one page of the settings window (its tab bar, then the page in the
// window's margins, cut off at the bottom edge instead of scrolling) with every preference at
// its default, rendered headless at 2 pixels per point into an opaque 1120 x 2600 PNG. Reads and
// writes no preference file.
//
//   if (auto shot = run_settings_shot({.path = "general.png"}); !shot) ... shot.error() ...
//
// Main thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "rk-app/dialogs/settings/settings_window_state.h"
#include "rk-app/shots/shot_switches.h"
#include "rk-hud/subtitle_rasterizer.h"
#include "rk-platform/gpu_device.h"
#include "rk-ui/fonts.h"

namespace rk::app {

inline constexpr float kSettingsShotPixelsPerPoint = 2.0f;
inline constexpr std::uint32_t kSettingsShotWidth = 1120, kSettingsShotHeight = 2600;

// "appearance", "subtitles" and "shortcuts", compared exactly; every other name (the AI page's
// included) is the General page.
SettingsPage settings_shot_page(std::string_view name);

// The frame body: the page on the window background, filling the canvas; the subtitle preview
// within `max_texture_side`, the largest texture side of the device it is rendered on.
void settings_shot_frame(SettingsWindowState& state, rk::hud::SubtitleRasterizer& rasterizer,
                         std::uint32_t max_texture_side);

// The shot on a device whose context is current: the PNG written to the options' path.
std::expected<void, std::string> render_settings_shot(
    const SettingsShotOptions& options, rk::platform::GpuDevice& device,
    const rk::ui::FontSources& fonts = rk::ui::system_font_sources());

// The mode: a headless GPU of its own, then the shot.
std::expected<void, std::string> run_settings_shot(const SettingsShotOptions& options);

}  // namespace rk::app
