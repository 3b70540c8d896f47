#pragma once
// The right-click question: what the displayed item allows, as the flags of the context menu
// the shell pops up (ShowContextMenu). Nothing is asked with no item on screen.
//
//   open_context_menu(core);   // the main window's right button was pressed
//
// Main thread.

#include <optional>

#include "rk-app-core/engine/shell_request.h"

namespace rk::app {

struct AppCore;

// The flags for the displayed item; none without one.
std::optional<shell::ShowContextMenu> context_menu_request(const AppCore& core);

// Queues ShowContextMenu for the displayed item; nothing without one.
void open_context_menu(AppCore& core);

}  // namespace rk::app
