// The expandable folder tree behind the Folders panel while an on-disk item is displayed: the
// tick makes it around the opened folder, stores the child listings that arrived, follows the
// current item's folder, lists every folder shown expanded but not listed yet on a thread of its
// own (at most one listing per folder at a time) and sets the media counts. The main thread never
// reads a directory for it.

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/open_plan.h"
#include "rk-source/path_rules.h"

namespace rk::app {

namespace {

bool folders_tab_shown(const AppCore& core) {
  return core.left_panel_on && core.left_panel_tab == kLeftPanelFolders && !core.panels_hidden;
}

// The folder of the displayed item when it is a file on disk with a parent folder.
std::optional<std::filesystem::path> displayed_item_folder(const AppCore& core) {
  if (!core.displayed || !core.source) return std::nullopt;
  const auto path = core.source->item_path(*core.displayed);
  if (!path || !path->has_parent_path()) return std::nullopt;
  return path->parent_path();
}

// Lists every row shown expanded whose children are not known and not being listed.
void start_tree_listings(AppCore& core) {
  if (!core.folder_tree) return;
  for (const auto& row : core.folder_tree->visible_rows()) {
    if (row.loading && !core.tree_listings.is_listing(row.path)) {
      core.tree_listings.start(row.path, core.folder_tree->show_archives);
    }
  }
}

}  // namespace

void AppCore::tick_folder_tree_state() {
  if (!folders_tab_shown(*this)) return;  // a hidden tree is kept as it is
  const auto item_folder = displayed_item_folder(*this);
  if (!item_folder) {
    if (!scan_in_progress()) {
      folder_tree.reset();
      tree_listings.abandon();
    }
    return;
  }
  const std::filesystem::path opened = current_folder.value_or(*item_folder);
  const bool show_archives = settings.show_archives;
  if (rk::source::folder_tree_needs_rebuild(folder_tree ? &*folder_tree : nullptr, opened,
                                            *item_folder, show_archives)) {
    folder_tree.emplace(rk::source::folder_tree_root(opened, *item_folder));
    folder_tree->show_archives = show_archives;
    tree_listings.abandon();
  }
  auto arrived = tree_listings.take_arrived();
  for (auto& listing : arrived) folder_tree->set_children(listing.folder, std::move(listing.children));
  const auto& current = folder_tree->current();
  const bool moved = !current || !rk::source::same_path(*current, *item_folder);
  if (moved) folder_tree->set_current(*item_folder);
  start_tree_listings(*this);
  if (arrived.empty() && !moved) return;
  const auto counts = tree_counts.get(*source, opened);
  if (counts) {
    for (const auto& [folder, count] : *counts) folder_tree->set_node_count(folder, count);
  }
  queue_overlay_refresh();
}

void AppCore::toggle_tree_folder(const std::filesystem::path& folder) {
  if (!folder_tree) return;
  folder_tree->toggle_node(folder);
  start_tree_listings(*this);
  queue_overlay_refresh();
}

void AppCore::open_tree_folder_row(std::filesystem::path path) {
  const rk::source::TreeRowOpen open =
      rk::source::open_tree_row(folder_tree ? &*folder_tree : nullptr, std::move(path));
  if (open.as_archive) {
    open_launch_target(plan_open_request(launch::Archive{open.path}));
  } else {
    open_path(open.path);
  }
}

bool AppCore::raise_folder_tree_root() {
  if (!folder_tree || !folder_tree->raise_root()) return false;
  start_tree_listings(*this);
  queue_overlay_refresh();
  return true;
}

}  // namespace rk::app
