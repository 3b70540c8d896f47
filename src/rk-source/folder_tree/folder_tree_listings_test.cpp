/*
 * Exercises the listing threads against real temporary folders: one listing per folder at a time,
 * results dropped after an abandon, and an empty result for a folder that cannot be read. The
 * tests poll take_arrived through wait_for_listing, since nothing signals when a worker is done.
 */
#include "rk-source/folder_tree/folder_tree_listings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rk-source/test_tree.h"

namespace rk::source {
namespace {

using namespace std::chrono_literals;

// Polls as the tick does until something arrives (or a generous wait ran out).
std::vector<ChildListing> wait_for_listing(FolderTreeListings& listings) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < give_up) {
    auto arrived = listings.take_arrived();
    if (!arrived.empty()) return arrived;
    std::this_thread::sleep_for(1ms);
  }
  // A timeout returns an empty vector, which the callers' size assertion then reports as a
  // failure.
  return {};
}

TEST(FolderTreeListings, ListsAFolderOnItsOwnThreadOnceAtATime) {
  testing::TestTree tree;
  tree.dir("b");
  tree.dir("A");
  tree.file("x.zip");
  tree.file("photo.jpg");
  FolderTreeListings listings;
  listings.start(tree.root(), true);
  // Joining an empty name adds a trailing slash; the size staying 1 shows that both spellings
  // share one key.
  listings.start(tree.root() / "", true);  // the same folder: still being listed
  EXPECT_TRUE(listings.is_listing(tree.root()));
  EXPECT_EQ(listings.size(), 1u);

  const auto arrived = wait_for_listing(listings);
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].folder, tree.root());
  EXPECT_EQ(arrived[0].children,
            (std::vector<ChildContainer>{{ChildContainer::Kind::Folder, tree / "A"},
                                         {ChildContainer::Kind::Folder, tree / "b"},
                                         {ChildContainer::Kind::Archive, tree / "x.zip"}}));
  EXPECT_TRUE(listings.empty()) << "an arrived listing leaves the set";
}

TEST(FolderTreeListings, AbandonedListingsArriveNowhere) {
  testing::TestTree tree;
  tree.dir("old/sub");
  tree.dir("new/sub");
  FolderTreeListings listings;
  listings.start(tree / "old", false);
  listings.abandon();
  EXPECT_TRUE(listings.empty());
  listings.start(tree / "new", false);

  const auto arrived = wait_for_listing(listings);
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].folder, tree / "new");
  // Gives the worker for the old folder time to finish, so a result that still got through would
  // be seen here.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(listings.take_arrived().empty());
}

TEST(FolderTreeListings, AnUnreadableFolderListsEmpty) {
  testing::TestTree tree;
  FolderTreeListings listings;
  // The folder is never created; its listing must still arrive, or its key would stay in the set.
  listings.start(tree / "missing", true);
  const auto arrived = wait_for_listing(listings);
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_TRUE(arrived[0].children.empty());
}

}  // namespace
}  // namespace rk::source
