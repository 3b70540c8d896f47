#pragma once
// The overlay's snapshots of the application core, taken at the start of every pass: the
// toolbar's model and the OverlayFrame the panels draw from. Blocks whose content joins with a
// later panel (the folder tree's rows, the inspector's pages, the info line) carry what the core
// knows now.
//
// Main thread only; pure readers of the core.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rk-app-core/engine/app_core.h"
#include "rk-app/overlay/overlay_frame.h"
#include "rk-app/overlay/toolbar.h"

namespace rk::app {

// round(min(percent, 100) / 100 x 255): the default 60 gives 153.
std::uint8_t panel_alpha_for(std::uint8_t info_opacity);

// The toolbar's model while the window is not in quick full screen and the toolbar setting is
// on; none otherwise.
std::optional<ToolbarModel> toolbar_model_for(const AppCore& core);

// The door card of the fully shown current item when it is an archive file of a known kind
// ("{} Archive" with ZIP, 7z, TAR, TAR.GZ, TAR.BZ2, TAR.ZST, TAR.XZ or RAR).
std::optional<DoorCard> door_card_for(const AppCore& core);

// The Folders panel's block while the tab is up: over a displayed disk item the folder tree's
// visible rows with the root's parent as the parent row (no rows before the tree exists);
// otherwise no tree rows, and over an archive being browsed its folder list as archive rows.
FolderPanelModel folder_panel_model_for(const AppCore& core);

// The archive rows of an archive folder list, row for row: the link to the folder holding the
// archive is the up row, the "…" row a message; a row is clickable when it opens something, and
// its entry is its index in the list.
std::vector<ArchiveFolderRow> archive_folder_rows(const rk::source::FolderTreeRows& list);

// The media pill while the info line is up: its text, codec chip and mark, the transport of the
// displayed item's open video (playing while its session plays) and the line's alignment.
std::optional<MediaPill> media_pill_for(const AppCore& core);

// The texts kinds 18 and 19 name by index: the paths of the folders block's tree rows, index for
// index (none without the block).
std::vector<std::string> tree_row_texts(const OverlayFrame& frame);

// The open inspector page's content: Details from the core's rows, Text and Describe from the
// displayed item's views.
InspectorContent inspector_content(const AppCore& core);

// What the shell adds to the frame: the scan pill, the live button, and its menus: the strip its
// menu bar takes above the toolbar band (points; 0 without a bar) and what draws them, last in
// the pass, so that open menus lie over every panel.
struct ShellOverlayBlocks {
  std::optional<ScanPill> scan;
  std::optional<LiveButton> live_button;
  float menu_bar_height = 0;
  std::function<void()> shell_gui;
};

// The frame from the core, before the fades: help, inspector, folders, media pill, open screen,
// door, dark, panel alpha, then the shell's blocks, the toolbar inset and the panel widths.
OverlayFrame snapshot_overlay_frame(const AppCore& core, const ShellOverlayBlocks& shell,
                                    bool toolbar_shown, float folders_width, float inspector_width);

// "[door-diag] shell render_overlay_frame: frame.door={:?} core.door_presented={} displayed={:?}"
std::string door_diag_line(const OverlayFrame& frame, const AppCore& core);

}  // namespace rk::app
