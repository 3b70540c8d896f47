#pragma once
// FolderTreeState: the expandable folder tree of the Folders panel while the current item is a
// file on disk. Rooted at the parent of the opened folder (or the opened folder), it keeps the
// way down to the current item's folder expanded, lists each folder's children lazily and shows
// how many items of the current source lie in or below each folder.
//
// Threads: main thread only. Child listings run elsewhere (list_child_containers) and arrive by
// value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "rk-source/folder_tree/child_containers.h"

namespace rk::source {

struct FolderTreeNode {
  std::optional<std::uint64_t> media_count;
  std::optional<std::vector<ChildContainer>> children;  // absent until listed; kept sorted
  bool expanded = false;
  bool expanded_by_user = false;  // the last toggle by the user expanded it
};

struct TreePanelRow {
  std::optional<std::uint64_t> media_count;
  std::filesystem::path path;
  std::string label;
  std::uint32_t depth = 0;
  bool expanded = false;
  bool loading = false;       // expanded, children not listed yet
  bool has_children = false;  // not listed yet, or listed and not empty
  bool is_current = false;
  bool is_archive = false;
  // What a click on the row opens, handed back unchanged by the panel: 0 a folder, 1 an archive.
  std::uint8_t open_kind = 0;
};

struct PathKeyHash {
  std::size_t operator()(const std::filesystem::path& key) const noexcept {
    return std::hash<std::string>{}(key.native());
  }
};

class FolderTreeState {
 public:
  // The root's node is expanded; current is absent; show_archives false until the caller sets it.
  explicit FolderTreeState(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  const std::optional<std::filesystem::path>& current() const { return current_; }
  bool show_archives = false;  // the preference when the tree was made

  // Follows the folder: expands the way from the root down to it (the folder itself included)
  // and collapses what was expanded automatically elsewhere. A folder outside the root is stored
  // and nothing is expanded.
  void set_current(std::filesystem::path folder);
  // Sorts the list (lower-cased display names, then path order) and stores it on the node.
  void set_children(const std::filesystem::path& folder, std::vector<ChildContainer> children);
  // Appends the rows of folder and its expanded descendants, pre-order (call with root, 0).
  void visible_rows(const std::filesystem::path& folder, std::uint32_t depth,
                    std::vector<TreePanelRow>& out) const;
  std::vector<TreePanelRow> visible_rows() const;
  // Moves the root one level up; false when it has no parent (or an empty one).
  bool raise_root();
  bool is_archive_child(const std::filesystem::path& path) const;
  void toggle_node(const std::filesystem::path& folder);
  void set_node_count(const std::filesystem::path& folder, std::uint64_t count);

  const FolderTreeNode* node(const std::filesystem::path& folder) const;

 private:
  FolderTreeNode& node_for(const std::filesystem::path& folder);

  std::filesystem::path root_;
  std::optional<std::filesystem::path> current_;
  // Keyed by path_key, so a/b and a//b/ are one node.
  std::unordered_map<std::filesystem::path, FolderTreeNode, PathKeyHash> nodes_;
};

// The root of a new tree: the parent of the opened folder when it exists, is not empty and holds
// the current folder; otherwise the opened folder itself.
std::filesystem::path folder_tree_root(const std::filesystem::path& opened_folder,
                                       const std::filesystem::path& current_folder);

// Whether the engine must make a new tree: none yet, the current or the opened folder outside
// its root, or the show_archives preference changed.
bool folder_tree_needs_rebuild(const FolderTreeState* tree,
                               const std::filesystem::path& opened_folder,
                               const std::filesystem::path& current_folder, bool show_archives);

// What a clicked row opens: a listed archive child as an archive, anything else as a path.
struct TreeRowOpen {
  std::filesystem::path path;
  bool as_archive = false;
};
TreeRowOpen open_tree_row(const FolderTreeState* tree, std::filesystem::path path);

}  // namespace rk::source
