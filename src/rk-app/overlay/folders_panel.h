#pragma once
// The Folders panel: the left-hand panel showing where the current item lives, either the
// folder tree around it (chevrons that expand and collapse, a spinner while a folder is being
// listed, counts, the parent row above the tree) or, when the application gives archive rows,
// the folders inside the archive being browsed. The rows arrive ready-made in the frame's
// FolderPanelModel; the panel draws them in order and turns clicks into commands: a chevron
// ToggleTreeNode, a row OpenTreeRow (both naming the row's path by its index among the tree
// rows, the pass's texts), the parent row TreeToParent, an archive row OpenArchiveRow, the close
// button ToggleFolders, the right edge SetLeftPanelWidth and LeftPanelEdge.
//
// Lengths are points. Called inside a GUI pass (draw_overlay_panels) on its thread.

#include <imgui.h>
#include <imgui_internal.h>

#include "rk-app/overlay/overlay_frame.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

inline constexpr const char* kFoldersId = "rk_tree";

// The body of the window "rk_tree": header (the left tab strip, or the title "Folders"),
// divider, the self-sizing rows, the resize strip (212..620). Answers the panel's rectangle.
ImRect draw_folders_panel(const FolderPanelModel& model, float opacity, float width,
                          float max_height, const ui::Palette& palette,
                          ui::PanelCommands& commands);

// The x a row's chevron (or an archive row's icon) starts at: 14 a level plus 10.
inline float tree_row_indent(float left, std::uint32_t depth) {
  return left + float(depth) * 14 + 10;
}

}  // namespace rk::app
