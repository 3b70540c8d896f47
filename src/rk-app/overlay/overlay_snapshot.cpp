/*
 * Builds plain values from a const AppCore for the overlay's panels, holding no state of its own,
 * so a result depends only on the core and the arguments. snapshot_overlay_frame decides from the
 * core's toggles which blocks exist and calls the inspector, folders, pill and door builders for
 * their content; a missing block is an empty optional. The toolbar's model is built apart and
 * reaches the frame only as the toolbar_shown flag that moves the inset. tree_row_texts and
 * door_diag_line read a finished frame, so they come after it.
 */
#include "rk-app/overlay/overlay_snapshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "rk-app-core/commands/info_line.h"
#include "rk-app-core/commands/keyboard_help.h"
#include "rk-app-core/engine/item_images.h"
#include "rk-source/folder_tree/folder_tree_rows.h"
#include "rk-source/path_rules.h"

namespace rk::app {

namespace {

// The order matters: displayed must hold an index before it is dereferenced, and an archive that
// is displayed but not yet shown gives false.
bool current_is_archive_file(const AppCore& core) {
  return core.displayed && core.is_shown(*core.displayed) && core.is_archive_item(*core.displayed);
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? fmt::format("Some(\"{}\")", *text) : std::string("None");
}

}  // namespace

InspectorContent inspector_content(const AppCore& core) {
  switch (core.inspector_page) {
    case kInspectorText:
      return core.current_image_text();
    case kInspectorDescribe: {
      DescriptionView view = core.current_description();
      // Only the idle view takes the hint, which names the key to press; the other kinds keep the
      // text the core gave them.
      if (view.kind == DescriptionView::Kind::Idle) view.text = core.describe_hint();
      return view;
    }
    // Any page other than Text and Describe ends here, the closed one included, so
    // snapshot_overlay_frame tests for the closed page before it calls.
    default:
      return core.details_panel_rows();
  }
}

std::uint8_t panel_alpha_for(std::uint8_t info_opacity) { return hud_panel_alpha(info_opacity); }

std::optional<ToolbarModel> toolbar_model_for(const AppCore& core) {
  if (!core.windowed || !core.settings.show_toolbar) return std::nullopt;
  ToolbarModel m;
  // The core counts items from 0 and the toolbar from 1: index 2 of 4 items gives {3, 4}. With
  // nothing displayed the position stays empty.
  if (core.displayed) m.position = {{*core.displayed + 1, core.item_count()}};
  m.slideshow_interval = core.slideshow_interval;
  m.dark = core.dark;
  m.can_play = core.current_item_is_playable();
  // What moves on screen, not the item playback was last asked for: a displayed video that has
  // not started, or a paused animation, offers Play.
  m.playing = (core.animation && core.animation->playing) ||
              (core.video && core.video->session.state() == VideoSessionState::Playing);
  m.slideshow_on = core.slideshow_on;
  m.info_line_on = core.info_shown;
  m.details_on = core.inspector_page == kInspectorDetails;
  // The same three conditions put the folders block into the frame, so the button and the panel
  // agree; change them together.
  m.folders_on =
      core.left_panel_on && core.left_panel_tab == kLeftPanelFolders && !core.panels_hidden;
  // An item without a file-system path cannot be deleted. The source is tested first because it is
  // dereferenced for the path.
  m.can_delete = core.displayed && core.source && core.source->item_path(*core.displayed);
  m.alpha = panel_alpha_for(core.settings.info_opacity);
  return m;
}

std::vector<ArchiveFolderRow> archive_folder_rows(const rk::source::FolderTreeRows& list) {
  std::vector<ArchiveFolderRow> rows;
  rows.reserve(list.rows.size());
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const rk::source::FolderTreeRow& row = list.rows[i];
    // The targets may be fewer than the rows; the bounds test guards the index, and a row without
    // a target is not clickable.
    const bool openable =
        i < list.targets.size() && list.targets[i].kind != rk::source::TreeRowTarget::Kind::None;
    // No row is skipped, so a row's place in the result, its entry and its index in the list are
    // one number, which is what a click sends back.
    rows.push_back(ArchiveFolderRow{.label = row.label,
                                    .count = row.media_count,
                                    .depth = row.depth,
                                    .entry = i,
                                    .current = row.is_current,
                                    .up = row.is_parent_link,
                                    .message = row.is_ellipsis,
                                    .clickable = openable});
  }
  return rows;
}

FolderPanelModel folder_panel_model_for(const AppCore& core) {
  FolderPanelModel model;
  model.tabs = 1;  // the left-panel tabs are on in this build
  // The two kinds of rows exclude each other. When the parent can be opened but the tree does not
  // exist yet, both stay empty, as the archive list is asked for only in the other branch.
  if (core.can_open_parent()) {
    if (core.folder_tree) {
      model.tree_rows = core.folder_tree->visible_rows();
      if (auto parent = rk::source::nonempty_parent_of(core.folder_tree->root())) {
        model.parent_label = rk::source::folder_label(*parent);
      }
    }
  } else if (const rk::source::FolderTreeRows* list = core.archive_folder_list()) {
    model.archive_rows = archive_folder_rows(*list);
  }
  return model;
}

std::vector<std::string> tree_row_texts(const OverlayFrame& frame) {
  std::vector<std::string> texts;
  if (!frame.folders) return texts;
  texts.reserve(frame.folders->tree_rows.size());
  for (const auto& row : frame.folders->tree_rows) texts.push_back(row.path.string());
  return texts;
}

std::optional<MediaPill> media_pill_for(const AppCore& core) {
  auto line = core.info_line_for_overlay();
  if (!line) return std::nullopt;
  MediaPill pill{.info_text = std::move(line->text),
                 .tag_text = std::move(line->codec),
                 .live_mark = line->live,
                 .film_mark = line->animated,
                 .align = static_cast<std::uint8_t>(core.settings.info_line_align)};
  // Without progress the pill keeps its default times and fraction. A video still opening has an
  // elapsed text but no total.
  if (auto progress = core.video_progress()) {
    pill.elapsed = std::move(progress->elapsed);
    pill.total = std::move(progress->total);
    pill.progress = progress->fraction;
  }
  // A session can belong to another item than the one on screen; the comparison keeps its state
  // out of that item's pill.
  pill.playing = core.video && core.video->item == core.displayed &&
                 core.video->session.state() == VideoSessionState::Playing;
  return pill;
}

std::optional<DoorCard> door_card_for(const AppCore& core) {
  auto card = core.archive_open_hint();
  if (!card) return std::nullopt;
  return DoorCard{std::move(card->name), std::move(card->label), std::move(card->shortcut)};
}

OverlayFrame snapshot_overlay_frame(const AppCore& core, const ShellOverlayBlocks& shell,
                                    bool toolbar_shown, float folders_width,
                                    float inspector_width) {
  OverlayFrame frame;
  // Hiding is applied here to help, inspector and folders only. The pill needs no test, since the
  // core gives no info line while panels are hidden.
  const bool panels = !core.panels_hidden;
  if (core.help_on && panels) frame.help = keyboard_help_rows(core.keymap);
  if (core.inspector_page != kInspectorClosed && panels) {
    frame.inspector = InspectorModel{inspector_content(core), core.inspector_page};
  }
  if (core.left_panel_on && panels && core.left_panel_tab == kLeftPanelFolders) {
    frame.folders = folder_panel_model_for(core);
  }
  frame.media_pill = media_pill_for(core);
  // An empty list may still fill while a scan runs, so the open screen waits for the scan to end.
  if (core.item_count() == 0 && !core.scan_in_progress()) {
    frame.open_screen = OpenScreen{shortcut_text(core.keymap, Action::OpenFile),
                                   shortcut_text(core.keymap, Action::OpenFolder)};
  }
  frame.door = door_card_for(core);
  frame.dark = core.dark;
  frame.panel_alpha = panel_alpha_for(core.settings.info_opacity);
  // Of the shell's blocks, shell_gui is not copied: the frame carries values to draw from, not the
  // callback.
  frame.scan = shell.scan;
  frame.live_button = shell.live_button;
  // The strips add up: without a menu bar the inset is 44 with the toolbar and 0 without it.
  frame.top_inset = shell.menu_bar_height + (toolbar_shown ? kToolbarHeight : 0.0f);
  frame.folders_width = folders_width;
  frame.inspector_width = inspector_width;
  return frame;
}

std::string door_diag_line(const OverlayFrame& frame, const AppCore& core) {
  const std::optional<std::string> door =
      frame.door ? std::optional(frame.door->name) : std::nullopt;
  const std::string displayed =
      core.displayed ? fmt::format("Some({})", *core.displayed) : std::string("None");
  // The two door values have separate origins, the frame's card and a fresh test of the core, so
  // the line can show them disagreeing.
  return fmt::format(
      "[door-diag] shell render_overlay_frame: frame.door={} core.door_presented={} displayed={}",
      debug_optional(door), current_is_archive_file(core), displayed);
}

}  // namespace rk::app
