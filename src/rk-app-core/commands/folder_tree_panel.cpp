// The Folders panel's rows where no file on disk is displayed (an archive member, or nothing):
// built by the folder tree for the current position (lite rows at once, full rows from the tree
// worker through the folder-job slot), published for the overlay to draw, and opened when a row
// is clicked. Over an archive being browsed they are the archive folder list. They exist only
// while the Folders tab is up; over a displayed disk file the expandable tree serves instead
// (folder_tree_tick.cpp) and none are built.

#include "rk-app-core/commands/held_navigation.h"
#include "rk-app-core/engine/app_core.h"

namespace rk::app {

namespace {

// Where the folder tree hands its rows: the core's panel.
class PanelRows final : public rk::source::TreeRowsSink {
 public:
  explicit PanelRows(AppCore& core) : core_(core) {}
  void show_tree_rows(const rk::source::FolderTreeRows& rows) override {
    core_.publish_folder_tree(rows);
  }
  void clear_tree_rows() override { core_.folder_tree_panel.reset(); }

 private:
  AppCore& core_;
};

bool folders_tab_up(const AppCore& core) {
  return core.left_panel_on && core.left_panel_tab == kLeftPanelFolders && !core.panels_hidden;
}

// A displayed file on disk with a parent folder: the expandable tree's case, not these rows'.
bool disk_item_displayed(const AppCore& core) { return core.can_open_parent(); }

}  // namespace

const rk::source::FolderTreeRows* AppCore::archive_folder_list() const {
  if (!archive_scope || !folder_tree_panel || disk_item_displayed(*this)) return nullptr;
  return &folder_tree_panel->rows;
}

void AppCore::publish_folder_tree(rk::source::FolderTreeRows rows) {
  folder_tree_panel = FolderTreePanel{std::move(rows), frame_time};
  queue_overlay_refresh();
}

void AppCore::open_folder_tree_target(std::size_t index) {
  if (!folder_tree_panel || index >= folder_tree_panel->rows.targets.size()) return;
  // A copy: opening may replace the panel the target lives in.
  const rk::source::TreeRowTarget target = folder_tree_panel->rows.targets[index];
  switch (target.kind) {
    case rk::source::TreeRowTarget::Kind::None:
      break;
    case rk::source::TreeRowTarget::Kind::Folder:
      open_path(target.folder);
      break;
    case rk::source::TreeRowTarget::Kind::ArchiveFolder:
      open_archive_folder(target.prefix);
      break;
  }
}

rk::source::TreePosition AppCore::folder_tree_position() const {
  return rk::source::TreePosition{current_folder.value_or("."), source,
                                  archive_scope ? archive_scope->root : nullptr, displayed,
                                  recursive};
}

void AppCore::rebuild_folder_tree() {
  if (!source) return;
  PanelRows sink(*this);
  if (disk_item_displayed(*this)) {
    folder_tree_view.hide(sink);
  } else {
    folder_tree_view.rebuild(folder_tree_position(), false, folder_job, sink);
  }
  tick_folder_tree_state();
}

void AppCore::tick_folder_tree() {
  if (!source || !folders_tab_up(*this)) return;
  PanelRows sink(*this);
  if (disk_item_displayed(*this)) {
    // Rows left from an archive or an empty view go; no directory is read for them.
    if (folder_tree_panel || folder_tree_view.last_built_key()) folder_tree_view.hide(sink);
    return;
  }
  // Stepping rapidly: a navigation input held past the hold delay repeats by itself; the first
  // step of a press is an ordinary move.
  const bool stepping_rapidly =
      held_nav() && hold_delay_passed(nav_pressed_at, hold_delay, frame_time);
  folder_tree_view.tick(folder_tree_position(), stepping_rapidly, folder_job, sink);
}

void AppCore::take_folder_tree_rows(rk::source::TreeRowsMessage message) {
  if (!source || !folders_tab_up(*this) || disk_item_displayed(*this)) return;
  PanelRows sink(*this);
  folder_tree_view.on_tree_rows(folder_tree_position(), std::move(message), sink);
}

// The rows follow the panels: built when the Folders tab comes up, dropped when it goes.
void AppCore::sync_tree_panel() {
  if (folders_tab_up(*this)) {
    rebuild_folder_tree();
    return;
  }
  PanelRows sink(*this);
  folder_tree_view.hide(sink);
}

}  // namespace rk::app
