#pragma once
// The bottom of the overlay: the media pill (the info line, a Live Photo or film mark, a tag
// chip and, while a video plays, a transport row with play / pause, the elapsed time, a seek bar
// and the total) and the live button ("Play" above the pill for a Live Photo or a video that is
// not playing).
//
// Inside a GUI pass on its thread; draw_overlay_panels calls these. The only state kept is the
// seek bar's last sent fraction, in the context's temporary store.

#include <imgui.h>
#include <imgui_internal.h>

#include "rk-app/overlay/overlay_frame.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

inline constexpr const char* kMediaPillId = "rk_media_pill";
inline constexpr const char* kLiveButtonId = "rk_live_button";

// Width and height in points (texts laid out unwrapped).
ImVec2 measure_media_pill(const MediaPill& pill);

// Where the pill stands: by its alignment along the bottom edge, 24 in.
PillRect place_media_pill(const MediaPill& pill, const ImRect& screen);

void draw_media_pill(const MediaPill& pill, const PillRect& at, const ui::Palette& palette,
                     std::uint8_t panel_alpha, ui::PanelCommands& commands);

// Above the pill when there is one (24 between them), else 24 above the bottom edge.
void draw_live_button(const LiveButton& button, const std::optional<PillRect>& pill,
                      const ImRect& screen, const ui::Palette& palette, std::uint8_t panel_alpha,
                      ui::PanelCommands& commands);

}  // namespace rk::app
