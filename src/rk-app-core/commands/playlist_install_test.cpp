// Installing item lists: a rebuild forgets the old list's per-item state but keeps the pin on
// its file and the undo history within one folder; an extension during a scan keeps everything,
// also the shuffle position; clearing returns to the open screen.
#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/commands/held_navigation.h"
#include "rk-source/path_list_source.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::CommandRig;
using testing::RenderOp;

// Gives a core handmade path lists and checks which state survives each way of installing them. An
// item's index is its position in the names passed here, so dropping or adding a name shifts
// indices in a known way while the full path still identifies the file. The tests first put state
// on the old list, such as a pin, an undo entry or a rotation, then install the next list and
// compare. State keyed by index is expected to go on a rebuild and stay on an extension.
rk::source::SourceHandle files(const fs::path& folder, std::vector<std::string> names) {
  std::vector<fs::path> paths;
  for (const auto& name : names) paths.push_back(folder / name);
  return rk::source::path_list_source(std::move(paths));
}

const fs::path kHere = "/photos/here";
const fs::path kThere = "/photos/there";

TEST(PlaylistRebuild, AStartBeyondTheListShowsTheLastItemAndAnEmptyListIsIgnored) {
  CommandRig rig(3);
  AppCore& core = rig.core;
  // Start 9 is clamped to the last index of the two items: min(9, 2 - 1) = 1.
  core.rebuild_playlist(files(kHere, {"a.jpg", "b.jpg"}), kHere, kHere, false, 9);
  EXPECT_EQ(core.playlist.current, 1u);
  EXPECT_EQ(core.target, 1u);
  // An empty source returns before any field is assigned, so the folder and the remembered folder
  // also stay as they were.
  core.rebuild_playlist(files(kThere, {}), kThere, kThere, false, 0);
  EXPECT_EQ(core.item_count(), 2u) << "the current list stays";
  EXPECT_EQ(core.current_folder, kHere);
  EXPECT_EQ(core.settings.last_folder, kHere) << "the settings remember the listed folder";
}

TEST(PlaylistRebuild, TheUndoHistorySurvivesOnlyInTheSameFolder) {
  CommandRig rig(3);
  AppCore& core = rig.core;
  core.rebuild_playlist(files(kHere, {"a.jpg", "b.jpg"}), kHere, kHere, false, 0);
  core.undo_stack.push_back(RevertRotation{kHere / "a.jpg", 6});
  core.item_rotations[1] = 2;
  // The folder equals current_folder, which alone decides whether the undo history is kept; the
  // per-item maps are cleared either way.
  core.rebuild_playlist(files(kHere, {"a.jpg"}), kHere, kHere, false, 0);
  EXPECT_EQ(core.undo_stack.size(), 1u) << "a rebuild of the same folder keeps it";
  EXPECT_TRUE(core.item_rotations.empty()) << "unsaved rotations are lost all the same";
  core.rebuild_playlist(files(kThere, {"c.jpg"}), kThere, kThere, false, 0);
  EXPECT_TRUE(core.undo_stack.empty()) << "another folder empties it";
}

TEST(PlaylistRebuild, ThePinFollowsItsFile) {
  CommandRig rig(3);
  AppCore& core = rig.core;
  core.rebuild_playlist(files(kHere, {"a.jpg", "b.jpg", "c.jpg"}), kHere, kHere, false, 1);
  // The item has to be on screen before the pin is set, so that the pin takes b.jpg at index 1.
  rig.land(1);
  ASSERT_TRUE(core.is_shown(1));
  core.toggle_pin();
  ASSERT_EQ(core.pinned_path, (kHere / "b.jpg").string());
  // Set by hand to c.jpg's index. After the next rebuild only indices 0 and 1 exist, so a kept
  // partner would point past the list.
  core.compare_partner = 2;

  // The new list is searched for the pinned path, and b.jpg moves from index 1 to 0.
  core.rebuild_playlist(files(kHere, {"b.jpg", "c.jpg"}), kHere, kHere, false, 0);  // a deleted
  EXPECT_EQ(core.pinned_item, 0u) << "at its new index";
  EXPECT_FALSE(core.compare_partner) << "the partner is always forgotten";

  // No path matches now, so the stored path is dropped with the index and a later list that has
  // b.jpg again would not bring the pin back.
  core.rebuild_playlist(files(kHere, {"c.jpg"}), kHere, kHere, false, 0);  // b deleted
  EXPECT_FALSE(core.pinned_item);
  EXPECT_FALSE(core.pinned_path);
}

TEST(PlaylistExtend, AScanBatchKeepsTheShufflePositionOnTheCurrentItem) {
  CommandRig rig(3);
  AppCore& core = rig.core;
  core.rebuild_playlist(files(kHere, {"0.jpg", "1.jpg", "2.jpg", "3.jpg"}), kHere, kHere, false, 0);
  core.displayed = core.target;
  core.navigate(kNavRandom);
  core.displayed = core.target;
  core.navigate(kNavRandom);
  // No decode lands in this test, so displayed is moved to the target by hand; the extension must
  // then leave it equal to the current item.
  core.displayed = core.target;
  const std::uint64_t current = core.playlist.current;
  const auto seed = core.playlist.order.seed;
  const auto gen = core.content_gen;
  core.item_rotations[current] = 1;

  std::vector<std::string> longer;
  for (int i = 0; i < 40; ++i) longer.push_back(std::to_string(i) + ".jpg");
  // The first four names are the same as before, so the old indices still mean the same files. The
  // order is rebuilt for 40 items, which can move the current item within it, so shuffle_pos is
  // looked up again.
  core.extend_playlist(files(kHere, longer));
  EXPECT_EQ(core.playlist.len, 40u);
  EXPECT_EQ(core.playlist.order.seed, seed) << "the same seed over the longer list";
  EXPECT_EQ(core.playlist.order.order[core.playlist.shuffle_pos], current);
  EXPECT_EQ(core.playlist.current, current);
  EXPECT_EQ(core.displayed, current);
  EXPECT_EQ(core.content_gen, gen);
  EXPECT_EQ(core.item_rotations.at(current), 1) << "nothing per item is forgotten";
  EXPECT_FALSE(testing::titles(core.shell_requests).empty()) << "the title shows the new count";

  core.shell_requests.clear();
  // 40 is not more than 40, so the call returns before it replaces the source or queues a title.
  core.extend_playlist(files(kHere, longer));
  EXPECT_TRUE(core.shell_requests.empty()) << "no longer: nothing";
}

TEST(PlaylistClear, TheWindowReturnsToItsOpenScreen) {
  CommandRig rig(3);
  AppCore& core = rig.core;
  core.rebuild_playlist(files(kHere, {"a.jpg", "b.jpg"}), kHere, kHere, false, 0);
  rig.land(0);
  core.toggle_pin();
  core.undo_stack.push_back(RevertRotation{kHere / "a.jpg", 1});
  // Emptied so that the title and the overlay refresh found below come from clear_item_list and
  // not from the setup.
  core.shell_requests.clear();
  core.clear_item_list();
  EXPECT_EQ(core.item_count(), 0u);
  EXPECT_FALSE(core.displayed);
  EXPECT_FALSE(core.target);
  EXPECT_FALSE(core.pinned_item);
  EXPECT_FALSE(core.pinned_path);
  EXPECT_TRUE(rig.host->blank());
  EXPECT_EQ(testing::titles(core.shell_requests), std::vector<std::string>{"Lumora Viewer"});
  EXPECT_TRUE(std::ranges::any_of(core.shell_requests, [](const ShellRequest& r) {
    return std::holds_alternative<shell::RefreshOverlay>(r);
  })) << "the open screen";
  // Clearing leaves both the history and current_folder alone, so a later rebuild of the same
  // folder still counts as the same one and keeps the undo entry.
  EXPECT_EQ(core.undo_stack.size(), 1u) << "undo still knows where the user was";
  EXPECT_EQ(core.current_folder, kHere);
  core.navigate(kNavNext);
  EXPECT_FALSE(core.target) << "an empty list steps nowhere";
}

}  // namespace
}  // namespace rk::app
