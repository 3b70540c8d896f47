#pragma once
// The overlay pass of the main window: one call builds the frame's snapshot with its fades, runs
// one GUI pass over it (panels, then the toolbar), renders the result into the offscreen target,
// gives the target to the render host as its topmost layer, and finally carries out what the
// user clicked. It never sleeps, never waits for another thread and never presents: the renderer
// composites the target the next time it draws.
//
//   render_overlay_frame(state, core, {width_px, height_px, scale}, shell_blocks, now);
//
// The shell decides when it runs (when something marked the overlay dirty or the GUI's redraw
// deadline passed, at most once a display refresh, at once after a resize). Main thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "rk-app-core/engine/app_core.h"
#include "rk-app/overlay/overlay_snapshot.h"
#include "rk-app/overlay/overlay_state.h"
#include "rk-app/overlay/toolbar.h"
#include "rk-platform/gpu_device.h"
#include "rk-ui/panel_command.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

// The main window as the pass sees it: its inner size in pixels and its scale factor, which is
// the GUI's pixels per point.
struct OverlayWindow {
  std::uint32_t width = 0, height = 0;
  float scale = 1;
};

// The target's pixel size for a window: a zero side counts as 1.
std::pair<std::uint32_t, std::uint32_t> overlay_target_size(std::uint32_t width,
                                                            std::uint32_t height);

// Makes the target the window's pixel size: nothing when it is already; otherwise a new RGBA8
// sRGB texture (render attachment and texture binding) replaces the old one.
std::expected<void, platform::GpuError> ensure_overlay_target(OverlayGpu& gpu,
                                                              platform::GpuDevice& device,
                                                              std::uint32_t width,
                                                              std::uint32_t height);

// The state of a new main window's overlay: its GUI context with the fonts and the theme, and
// its GPU side on the device (none when the renderer cannot be made).
OverlayState create_overlay_state(bool dark, platform::GpuDevice* device,
                                  const ui::FontSources& fonts = ui::system_font_sources());

// One GUI pass: the panels, the Thumbnails window when given, then the toolbar (its band ends at
// the frame's top inset) with its held-button transitions appended, then what the shell draws
// itself (its menus).
ui::FrameOutput run_overlay_gui(ui::UiContext& gui, const OverlayFrame& frame,
                                const std::optional<ToolbarModel>& toolbar, const Keymap& keymap,
                                const ui::FrameInput& input, std::uint8_t& held_button,
                                ui::PanelCommands& commands,
                                const std::function<void()>& thumbnails = {},
                                const std::function<void()>& shell_gui = {});

// When the GUI wants the next pass: now for a zero delay, none for no delay.
std::optional<OverlayInstant> redraw_deadline(const std::optional<double>& repaint_after,
                                              OverlayInstant now);

// The shell's run rule for a wanted overlay: at once while the layer is not active yet; else when
// something marked it dirty or the GUI's redraw deadline passed, and at least one display
// refresh interval after the previous pass.
bool overlay_run_due(const OverlayState& state, OverlayInstant now,
                     std::chrono::nanoseconds refresh_period);

void render_overlay_frame(OverlayState& state, AppCore& core, const OverlayWindow& window,
                          const ShellOverlayBlocks& shell, OverlayInstant now);

}  // namespace rk::app
