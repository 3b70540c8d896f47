#pragma once
// The context menu of the main window: built fresh for every ShowContextMenu from what the
// displayed item allows, in seven groups with separators between them, every entry enabled and
// without an accelerator text. A chosen entry goes to the menu-event queue like a menu bar
// item of the same id.
//
// Pure function.

#include <vector>

#include "rk-app-core/engine/shell_request.h"
#include "rk-app/shell/menu_bar.h"

namespace rk::app {

std::vector<MenuItem> context_menu_items(const shell::ShowContextMenu& flags);

}  // namespace rk::app
