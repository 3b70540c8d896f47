// The overlay model's toggles: which of the keyboard help, the inspector pages, the left panel
// and the info line are up, and the hide-all-panels switch over them. The help and the inspector
// are never up together; any toggle pressed while the panels are hidden shows them again first.
// The overlay pass draws what the model says; every change asks the shell for an overlay redraw.

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::queue_overlay_refresh() {
  redraw_requested = true;
  for (const ShellRequest& request : shell_requests) {
    if (std::holds_alternative<shell::RefreshOverlay>(request)) return;
  }
  shell_requests.push_back(shell::RefreshOverlay{});
}

void AppCore::toggle_help() {
  if (panels_hidden) {
    panels_hidden = false;
    help_on = true;
  } else {
    help_on = !help_on;
  }
  if (help_on) inspector_page = kInspectorClosed;
  queue_overlay_refresh();
}

void AppCore::toggle_inspector_page(std::uint8_t page) {
  if (panels_hidden) {
    panels_hidden = false;
    inspector_page = page;
  } else {
    inspector_page = inspector_page == page ? kInspectorClosed : page;
  }
  help_on = false;
  queue_overlay_refresh();
}

void AppCore::toggle_info(bool full) {
  if (full) {
    toggle_inspector_page(kInspectorDetails);
    return;
  }
  const bool was_hidden = panels_hidden;
  panels_hidden = false;
  if (was_hidden) {
    info_shown = true;  // never off: the press only brings the panels back
    sync_tree_panel();
  } else {
    info_shown = !info_shown;
  }
  queue_overlay_refresh();
}

void AppCore::toggle_text_panel() { toggle_inspector_page(kInspectorText); }

void AppCore::toggle_panels() {
  const bool nothing_up =
      inspector_page == kInspectorClosed && !help_on && !left_panel_on && !info_shown;
  if (nothing_up) return;
  panels_hidden = !panels_hidden;
  sync_tree_panel();
  queue_overlay_refresh();
}

bool AppCore::run_panel_action(Action action) {
  switch (action) {
    case Action::Help:
      toggle_help();
      return true;
    case Action::Info:
      toggle_info(false);
      return true;
    case Action::FullExif:
      toggle_info(true);
      return true;
    case Action::ShowText:
      toggle_text_panel();
      return true;
    case Action::TogglePanels:
      toggle_panels();
      return true;
    default:
      return false;
  }
}

}  // namespace rk::app
