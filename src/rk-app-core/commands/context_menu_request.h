#pragma once
// The shell's two questions about the displayed item. The right-click one: what it allows, as
// the flags of the context menu the shell pops up (ShowContextMenu); nothing is asked with no
// item on screen. And before each wait of the loop: whether the play hint offers to play it.
//
//   open_context_menu(core);   // the main window's right button was pressed
//   update_play_hint(app, std::uint8_t(play_hint_kind(core)));
//
// Main thread.

#include <cstdint>
#include <optional>

#include "rk-app-core/engine/shell_request.h"

namespace rk::app {

struct AppCore;

// The flags for the displayed item; none without one.
std::optional<shell::ShowContextMenu> context_menu_request(const AppCore& core);

// Queues ShowContextMenu for the displayed item; nothing without one.
void open_context_menu(AppCore& core);

enum class PlayHintKind : std::uint8_t { None = 0, LivePhoto = 1, Playable = 2 };

// None while an animation plays or nothing is displayed; LivePhoto for a still with a motion
// clip; Playable for an animated image not yet playing, or a video by its name (also while the
// video plays: only a playing animation ends the offer).
PlayHintKind play_hint_kind(const AppCore& core);

}  // namespace rk::app
