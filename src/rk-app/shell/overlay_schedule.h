#pragma once
// Overlay scheduling and the pointer shape, once per idle pass of the loop: whether an element of
// the GUI overlay is visible, whether and when the overlay's pass must run, the play hint over a
// playable item and the fades of three panels, and the pointer shape the main window shows.
//
// The pass itself is the overlay's (rk-app/overlay/overlay_pass.h); run_overlay_pass runs it
// when the overlay is wanted and due, feeds it the scan card and the play hint, and wakes the
// loop at the GUI's redraw deadline. An idle overlay runs no pass.
//
// Main thread only; every time is the core's frame time.

#include <cstdint>
#include <optional>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

struct App;

// The play hint: fades in over 0.2 s, stays until 3.2 s after its start, fades out over 0.25 s.
inline constexpr std::chrono::milliseconds kHintFadeIn{200};
inline constexpr std::chrono::milliseconds kHintShown{3200};
inline constexpr std::chrono::milliseconds kHintFrame{16};

bool overlay_active(const App& app);

// Whether a press at the pointer belongs to the overlay: a menu is open, or the pointer lies on
// a window the last pass drew (as it stands now, which may differ from where it was then).
bool press_is_overlays(const App& app);
// Whether a press at the pointer lands on the inspector (the window the last pass drew there),
// which then has the keyboard's Esc (App::inspector_focused).
bool press_is_on_inspector(const App& app);
bool overlay_pass_due(const App& app);

// The shown item is an archive file of the current listing (not a member of an archive).
bool current_item_is_archive(const AppCore& core);

// The idle steps, in the order the idle work runs them. First the full-screen hint that a
// toolbar or menu switch to full screen scheduled: once due it becomes a toast, while the window
// is still in full screen (back in a window it is dropped). Answers when it falls due, while it
// waits. The play hint follows `state`, what
// play_hint_kind says of the current item (context_menu_request.h).
std::optional<Instant> show_due_fullscreen_hint(App& app);
void update_play_hint(App& app, std::uint8_t state);
void update_fades(App& app);
// When no overlay is wanted, its picture leaves the renderer (once shown) and the answer is true.
// The pass does this first; a switch to quick full screen does it at once, so that no frame of
// the new size carries the windowed toolbar and menu bar, stretched, until the next idle pass.
bool take_down_overlay_when_not_due(App& app);
// The overlay pass; answers the instant it wants to run again, if any.
std::optional<Instant> run_overlay_pass(App& app);
// A new window size: the pass runs at once when the overlay is wanted (its target takes the new
// size), so that no frame of that size composites the previous picture stretched over it; else
// the picture is taken down.
void run_overlay_pass_for_resize(App& app);
void update_pointer_shape(App& app);

}  // namespace rk::app
