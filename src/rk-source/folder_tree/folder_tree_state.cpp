/*
 * Keeps one node per folder in a map and flattens the part that is open into rows for a panel.
 * Setters record listings, counts, toggles and the current folder by creating nodes on demand.
 * visible_rows only reads: it starts at root_ and descends through nodes that are both expanded
 * and listed. Expansion comes from two sources, set_current and toggle_node, and expanded_by_user
 * keeps them apart.
 */
#include "rk-source/folder_tree/folder_tree_state.h"

#include <algorithm>

#include "rk-source/name_order.h"
#include "rk-source/path_rules.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

namespace {

bool is_under(const std::filesystem::path& path, const std::filesystem::path& base) {
  return relative_below(path, base).has_value();
}

// The file name as lossy text, the whole path without one.
std::string display_name(const std::filesystem::path& path) {
  if (auto name = file_name_of(path)) return lossy_utf8(*name);
  return lossy_path_text(path);
}

}  // namespace

FolderTreeState::FolderTreeState(std::filesystem::path root) : root_(std::move(root)) {
  node_for(root_).expanded = true;
}

// Inserts a collapsed, unlisted node on first use, so only mutating methods call it; readers go
// through node(), which leaves the map as it is.
FolderTreeNode& FolderTreeState::node_for(const std::filesystem::path& folder) {
  return nodes_[path_key(folder)];
}

const FolderTreeNode* FolderTreeState::node(const std::filesystem::path& folder) const {
  const auto it = nodes_.find(path_key(folder));
  return it == nodes_.end() ? nullptr : &it->second;
}

void FolderTreeState::set_current(std::filesystem::path folder) {
  current_ = std::move(folder);
  const auto rel = relative_below(*current_, root_);
  // Leaving here also skips the collapsing below, so a folder outside the root keeps the tree as
  // open as it was.
  if (!rel) return;
  // The chain starts from the root's key because its entries are compared with map keys below.
  // With root /r and folder /r/a/b it becomes /r, /r/a, /r/a/b.
  std::vector<std::filesystem::path> chain{path_key(root_)};
  for (const auto part : path_components(*rel)) chain.push_back(chain.back() / std::string(part));
  const auto root_key = path_key(root_);
  for (auto& [key, node] : nodes_) {
    if (key == root_key || !node.expanded || node.expanded_by_user) continue;
    if (std::find(chain.begin(), chain.end(), key) == chain.end()) node.expanded = false;
  }
  // This must follow the loop above, since node_for may insert and invalidate the map's iterators.
  // expanded_by_user stays untouched, so folders opened here can collapse again on the next move.
  for (const auto& folder_on_way : chain) node_for(folder_on_way).expanded = true;
}

void FolderTreeState::set_children(const std::filesystem::path& folder,
                                   std::vector<ChildContainer> children) {
  std::ranges::stable_sort(children, path_name_is_less, &ChildContainer::path);
  node_for(folder).children = std::move(children);
}

void FolderTreeState::visible_rows(const std::filesystem::path& folder, std::uint32_t depth,
                                   std::vector<TreePanelRow>& out) const {
  const FolderTreeNode* n = node(folder);
  TreePanelRow row;
  row.path = folder;
  row.label = display_name(folder);
  row.depth = depth;
  if (n) {
    row.media_count = n->media_count;
    row.expanded = n->expanded;
    row.loading = n->expanded && !n->children;
    row.has_children = !n->children || !n->children->empty();
  } else {
    row.has_children = true;
  }
  row.is_current = current_ && same_path(*current_, folder);
  out.push_back(std::move(row));
  // The folder's own row is already out, so a collapsed or unlisted folder still shows as one row.
  if (!n || !n->expanded || !n->children) return;
  for (const auto& child : *n->children) {
    if (child.kind == ChildContainer::Kind::Archive) {
      TreePanelRow archive;
      archive.path = child.path;
      archive.label = display_name(child.path);
      archive.depth = depth + 1;
      archive.is_archive = true;
      archive.open_kind = 1;
      out.push_back(std::move(archive));
    } else {
      visible_rows(child.path, depth + 1, out);
    }
  }
}

std::vector<TreePanelRow> FolderTreeState::visible_rows() const {
  std::vector<TreePanelRow> rows;
  visible_rows(root_, 0, rows);
  return rows;
}

bool FolderTreeState::raise_root() {
  const auto parent = nonempty_parent_of(root_);
  if (!parent) return false;
  // The old root's node keeps its state, but the new root may be unlisted, in which case
  // visible_rows yields one loading row until set_children is called for it.
  node_for(*parent).expanded = true;
  root_ = *parent;
  return true;
}

bool FolderTreeState::is_archive_child(const std::filesystem::path& path) const {
  for (const auto& [key, n] : nodes_) {
    if (!n.children) continue;
    for (const auto& child : *n.children) {
      if (child.kind == ChildContainer::Kind::Archive && same_path(child.path, path)) return true;
    }
  }
  return false;
}

void FolderTreeState::toggle_node(const std::filesystem::path& folder) {
  FolderTreeNode& n = node_for(folder);
  n.expanded = !n.expanded;
  // Collapsing clears the mark too; a later automatic expansion of this folder is then undone by
  // set_current as usual.
  n.expanded_by_user = n.expanded;
}

void FolderTreeState::set_node_count(const std::filesystem::path& folder, std::uint64_t count) {
  node_for(folder).media_count = count;
}

std::filesystem::path folder_tree_root(const std::filesystem::path& opened_folder,
                                       const std::filesystem::path& current_folder) {
  if (auto parent = nonempty_parent_of(opened_folder);
      parent && is_under(current_folder, *parent)) {
    return *parent;
  }
  return opened_folder;
}

bool folder_tree_needs_rebuild(const FolderTreeState* tree,
                               const std::filesystem::path& opened_folder,
                               const std::filesystem::path& current_folder, bool show_archives) {
  return !tree || !is_under(current_folder, tree->root()) ||
         !is_under(opened_folder, tree->root()) || tree->show_archives != show_archives;
}

TreeRowOpen open_tree_row(const FolderTreeState* tree, std::filesystem::path path) {
  // The lookup must come before path is moved into the result.
  const bool archive = tree && tree->is_archive_child(path);
  return {std::move(path), archive};
}

}  // namespace rk::source
