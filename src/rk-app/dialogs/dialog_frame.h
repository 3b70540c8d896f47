#pragma once
// One frame of a dialog window: the GUI pass (the kind's button row in a bottom panel, then its
// body in the central panel), the decision it recorded, the picture drawn and presented on the
// window's own surface, and when the window wants to be drawn again.
//
// After a frame the shell reads `state.choice` (and sets it back to Open), takes
// `password_out` / `question_out` with a confirmation, the Settings window's
// `settings.pending_settings` (with `pending_settled`) and `settings.pending_keymap`, and turns
// `state.redraw_requested` and `state.redraw_at` into redraws of the window.

#include <imgui.h>

#include "rk-app/dialogs/dialog_state.h"
#include "rk-app/dialogs/dialog_window.h"
#include "rk-ui/texture_registry.h"

namespace rk::app {

// After a dropped frame, when the GUI would wait for input, the window is drawn again this soon:
// it still shows an old picture (or none).
inline constexpr std::chrono::milliseconds kDroppedFrameRetry{50};

// Opens a web address (About's link); the desktop's browser by default.
using AddressOpener = void (*)(const char* address);
void open_in_browser(const char* address);

// One GUI pass over a window of `size` points, inside a running GUI frame; the frame's choice.
// A Settings window's body draws `settings` with `services`; the toast, when there is one, goes
// over it all above the button row.
DialogChoice dialog_gui_pass(DialogState& state, const rk::ui::UiTexture* about_icon, ImVec2 size,
                             AddressOpener open_address = open_in_browser,
                             SettingsWindowState* settings = nullptr,
                             const SettingsServices* services = nullptr,
                             const DialogToast* toast = nullptr);

// One whole frame at `now` (the GUI's clock advances by the time since the last frame). The
// Settings window's preview draws with `rasterizer` when there is one; after its pass the
// window publishes what changed (live_apply).
void run_dialog_frame(DialogWindow& dialog, DialogInstant now,
                      rk::hud::SubtitleRasterizer* rasterizer = nullptr);

// The pointer holds a control of the running pass (a slider being dragged).
bool control_held_now();

// When to draw again after a frame: at once (a delay of 0), at now + delay, or on input only
// (none). A dropped frame that would wait for input retries after kDroppedFrameRetry.
void schedule_next_redraw(DialogState& state, std::optional<double> delay_seconds,
                          DialogInstant now, bool frame_dropped);

}  // namespace rk::app
