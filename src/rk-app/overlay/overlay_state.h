#pragma once
// OverlayState: what the main window's overlay pass keeps between passes: the GUI context and
// renderer with the offscreen target it draws into, the fade caches and instants, the panel
// widths and resize strips, the last thumbnail range sent, the toolbar button held, the live
// button's hover and press, the full-screen hint, and the flags the shell's scheduling reads.
//
// Kept by the shell in its application record and created with the main window. Main thread
// only.

#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "rk-app/overlay/overlay_fades.h"
#include "rk-app/overlay/overlay_frame.h"
#include "rk-app/overlay/overlay_input.h"
#include "rk-platform/gpu_device.h"
#include "rk-ui/texture_registry.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/ui_renderer.h"

namespace rk::app {

inline constexpr std::uint8_t kNoHeldButton = 255;

// A rectangle in points.
struct OverlayRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  // Edges included.
  bool contains(float x, float y) const {
    return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
  }
  bool operator==(const OverlayRect&) const = default;
};

// A visible thumbnail range with the near range around it, as sent to the core.
struct ThumbRange {
  std::uint64_t first = 0, last = 0, near_first = 0, near_last = 0;
  bool operator==(const ThumbRange&) const = default;
};

// The toast kind 29 schedules after switching to quick full screen.
struct FullscreenHint {
  OverlayInstant due;
  std::string text;
};

// The GPU side: the target the GUI is drawn into, on the render host's device.
struct OverlayGpu {
  ui::UiRenderer renderer;
  platform::GpuTexture target;
  platform::GpuTextureView target_view;
  std::uint32_t target_width = 0, target_height = 0;  // 0 x 0 before the first creation
};

struct OverlayState {
  std::unique_ptr<ui::UiContext> gui;  // fonts installed and theme applied once
  OverlayInput input;                  // the main window's pointer, fed by the shell
  std::optional<OverlayGpu> gpu;       // none: no GUI pass, no texture hand-off
  bool dark = true;                    // handed to apply_theme every pass
  ImGuiMouseCursor wanted_cursor = ImGuiMouseCursor_Arrow;
  bool pointer_over_ui = false;  // the last pass found the pointer over an overlay element
  std::optional<OverlayInstant> redraw_deadline;

  // Fades: the last content shown, for the fade-out, and the shell's instants.
  std::optional<FolderPanelModel> folders_cache;
  std::optional<InspectorModel> inspector_cache;
  std::optional<MediaPill> pill_cache;
  FadeInstants folders_fade, inspector_fade, pill_fade;

  float folders_width = 280;
  float inspector_width = 360;
  std::optional<OverlayRect> folders_strip;
  std::optional<OverlayRect> inspector_strip;
  std::map<std::pair<std::uint64_t, std::uint64_t>, ui::UiTexture> thumbnail_textures;
  std::optional<ThumbRange> last_range;
  std::optional<float> last_scroll_offset;
  std::uint8_t held_button = kNoHeldButton;  // the toolbar stepping button held in the last pass
  bool live_hover = false;
  std::optional<OverlayInstant> live_press_time;
  std::optional<FullscreenHint> fullscreen_hint;
  std::optional<OverlayInstant> last_pass_at;  // the GUI's time advances by the passes' gaps
  bool needs_redraw = false;
  bool overlay_active = false;  // the target has been handed to the render host
  // The last pass drew an element fading in or out: the next pass is due a refresh later (the
  // first pass of a fade-out draws its copy at full strength and asks for nothing itself).
  bool fading = false;
  // A text field of the last pass holds a selection: Ctrl+C is the GUI's.
  bool text_selected = false;
  std::optional<std::string> copied_text;  // what the GUI copied in the pass, for the clipboard
};

}  // namespace rk::app
