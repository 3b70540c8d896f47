/*
 * Checks the tree state through its public methods, using made-up absolute paths and hand-written
 * child lists, then the root and rebuild decisions, and last the listing of child folders and
 * archives. Within a test the steps build on each other: nodes and flags left by one call are the
 * starting point of the next, so reordering calls changes what is expected.
 */
#include "rk-source/folder_tree/folder_tree_state.h"

#include <gtest/gtest.h>

#include "rk-source/test_tree.h"

namespace rk::source {
namespace {

using P = std::filesystem::path;

std::vector<ChildContainer> folders(const P& parent, std::initializer_list<const char*> names) {
  std::vector<ChildContainer> out;
  for (const char* name : names) out.push_back({ChildContainer::Kind::Folder, parent / name});
  return out;
}

// A folder without a node counts as collapsed, so a false result alone does not prove that the
// node exists.
bool expanded(const FolderTreeState& tree, const P& folder) {
  const auto* node = tree.node(folder);
  return node && node->expanded;
}

TEST(FolderTreeState, ANewTreeListsItsRootLazily) {
  FolderTreeState tree("/r");
  auto rows = tree.visible_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].expanded);
  EXPECT_TRUE(rows[0].loading);
  EXPECT_EQ(rows[0].label, "r");

  // The names go in unsorted, so finding A in row 1 shows that set_children ordered them.
  tree.set_children("/r", folders("/r", {"b", "A"}));
  rows = tree.visible_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].label, "A");  // sorted by lower-cased name
  EXPECT_EQ(rows[1].depth, 1u);
  EXPECT_FALSE(rows[1].expanded);
  EXPECT_TRUE(rows[1].has_children);  // not listed yet: an expander
  EXPECT_FALSE(rows[0].loading);

  // An empty list is stored as a present value, which differs from the absent one of a folder not
  // listed yet.
  tree.set_children("/r/A", {});
  EXPECT_FALSE(tree.visible_rows()[1].has_children);  // listed empty: no expander
}

TEST(FolderTreeState, FollowsTheCurrentFolder) {
  FolderTreeState tree("/r");
  tree.set_current("/r/a/b/c");
  for (const char* f : {"/r", "/r/a", "/r/a/b", "/r/a/b/c"}) EXPECT_TRUE(expanded(tree, f)) << f;
  // The chain changes from /r, /r/a, /r/a/b, /r/a/b/c to one ending in d, so c alone drops out and
  // collapses.
  tree.set_current("/r/a/b/d");  // a sibling
  EXPECT_FALSE(expanded(tree, "/r/a/b/c"));
  EXPECT_TRUE(expanded(tree, "/r/a/b/d"));
  EXPECT_TRUE(expanded(tree, "/r/a/b/"));  // the same node written another way

  // The user's choices: an expanded folder stays, a collapsed one on the way stays collapsed
  // until the current folder moves inside it again.
  tree.toggle_node("/r/x");
  // The two toggles act in opposite directions: /r/x had no node and becomes expanded by the user,
  // while /r/a was expanded by set_current and collapses.
  tree.toggle_node("/r/a");
  tree.set_current("/r/y");
  EXPECT_TRUE(expanded(tree, "/r/x"));
  EXPECT_FALSE(expanded(tree, "/r/a"));
  // Now /r/a lies on the way down, which reopens it despite the earlier collapse.
  tree.set_current("/r/a/b");
  EXPECT_TRUE(expanded(tree, "/r/a"));

  tree.set_current("/elsewhere");  // stored, nothing expanded for it
  EXPECT_EQ(tree.current(), P("/elsewhere"));
  // set_current returns before it creates any node for a folder outside the root.
  EXPECT_EQ(tree.node("/elsewhere"), nullptr);
}

TEST(FolderTreeState, TogglesRootRaisingAndRowsOpened) {
  FolderTreeState tree("/photos");
  tree.toggle_node("/photos/x");
  // The second toggle collapses the node but leaves it in the map, so the pointer read below is
  // not null.
  tree.toggle_node("/photos/x");
  EXPECT_FALSE(expanded(tree, "/photos/x"));
  EXPECT_FALSE(tree.node("/photos/x")->expanded_by_user);
  tree.toggle_node("/photos");  // an automatically expanded node collapses
  EXPECT_FALSE(expanded(tree, "/photos"));
  // Expands the old root again, so that the check after raise_root can see its state survive the
  // move.
  tree.toggle_node("/photos");

  EXPECT_TRUE(tree.raise_root());
  EXPECT_EQ(tree.root(), P("/"));
  EXPECT_TRUE(expanded(tree, "/photos"));
  EXPECT_FALSE(tree.raise_root());
  EXPECT_EQ(tree.root(), P("/"));

  // Both levels must be listed and expanded before the archive can appear at depth 2.
  tree.set_children("/", folders("/", {"photos"}));
  tree.set_children("/photos", {{ChildContainer::Kind::Archive, "/photos/a.zip"}});
  EXPECT_TRUE(open_tree_row(&tree, "/photos/a.zip").as_archive);
  // This path has a node from the toggles but stands in no child list, so it is not taken for an
  // archive.
  EXPECT_FALSE(open_tree_row(&tree, "/photos/x").as_archive);
  tree.set_current("/photos");
  tree.set_node_count("/photos", 4);
  const auto rows = tree.visible_rows();
  ASSERT_EQ(rows.size(), 3u);  // "/", "/photos", its archive
  EXPECT_EQ(rows[0].label, "/");
  EXPECT_EQ(rows[1].media_count, 4u);
  EXPECT_TRUE(rows[1].is_current);
  EXPECT_TRUE(rows[2].is_archive);
  EXPECT_EQ(rows[2].depth, 2u);
}

TEST(FolderTreeState, RootChoiceAndRebuild) {
  EXPECT_EQ(folder_tree_root("/p/opened", "/p/opened/sub"), P("/p"));
  EXPECT_EQ(folder_tree_root("/p/opened", "/q"), P("/p/opened"));
  FolderTreeState tree("/p");
  // Matches the argument of the first check; the later checks then each change one condition.
  tree.show_archives = true;
  EXPECT_FALSE(folder_tree_needs_rebuild(&tree, "/p/o", "/p/o/s", true));
  EXPECT_TRUE(folder_tree_needs_rebuild(&tree, "/p/o", "/p/o/s", false));
  EXPECT_TRUE(folder_tree_needs_rebuild(&tree, "/p/o", "/q", true));
  EXPECT_TRUE(folder_tree_needs_rebuild(nullptr, "/p/o", "/p/o", true));
}

TEST(ChildContainers, ListsFoldersAndArchivesInNameOrder) {
  testing::TestTree tree;
  tree.dir("f/c");
  tree.dir("f/B");
  tree.dir("f/a");
  tree.dir("f/.dot");  // hidden on Linux
  tree.dir("target");
  // The link leads to a folder, yet neither expected list contains it.
  tree.link("../target", "f/link");
  tree.file("f/photos.zip");
  tree.file("f/image.jpg");
  const auto names = [&](bool archives) {
    std::vector<std::string> out;
    for (const auto& child : list_child_containers(tree / "f", archives)) {
      out.push_back(child.path.filename().native());
    }
    return out;
  };
  EXPECT_EQ(names(false), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_EQ(names(true), (std::vector<std::string>{"a", "B", "c", "photos.zip"}));
  EXPECT_EQ(list_child_containers(tree / "f", true).back().kind, ChildContainer::Kind::Archive);
  // A folder that cannot be found gives an empty list, not an error.
  EXPECT_TRUE(list_child_containers(tree / "missing", true).empty());
}

}  // namespace
}  // namespace rk::source
