// The Folders panel's expandable tree over a real temporary folder: made around the opened
// folder when the tab comes up, its expanded folders listed on worker threads (the rows show
// loading meanwhile), a chevron's expansion listed the same way, counts set, the root raised,
// and the tree dropped once no disk item is displayed.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "rk-app-core/commands/open_test_support.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::OpenRig;
using testing::requests_of;

// Ticks the tree as the frame tick does until no listing is in flight.
void tick_until_listed(AppCore& core) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  core.tick_folder_tree_state();
  while (!core.tree_listings.empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
    core.tick_folder_tree_state();
  }
  ASSERT_TRUE(core.tree_listings.empty()) << "a listing never arrived";
}

struct RowView {
  std::string label;
  std::uint32_t depth;
  bool expanded, loading, has_children, current;
  std::optional<std::uint64_t> count;
  bool operator==(const RowView&) const = default;
};

std::vector<RowView> rows_of(const AppCore& core) {
  std::vector<RowView> out;
  for (const auto& r : core.folder_tree->visible_rows()) {
    out.push_back({r.label, r.depth, r.expanded, r.loading, r.has_children, r.is_current,
                   r.media_count});
  }
  return out;
}

class FolderTreeTick : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make_jpegs({dir / "photos/2024/a.jpg", dir / "photos/2024/b.jpg",
                         dir / "photos/2023/old/c.jpg"});
    fs::create_directories(dir / "photos/2024/trip");
    fs::create_directories(dir / "photos/.cache");
    rig.emplace(testing::opened_paths({dir / "photos/2024/a.jpg", dir / "photos/2024/b.jpg"},
                                      dir / "photos/2024"));
    rig->at(0);
  }

  testing::TestFolder dir;
  std::optional<OpenRig> rig;
};

TEST_F(FolderTreeTick, ExpandedFoldersAreListedOffTheMainThread) {
  AppCore& core = rig->core;
  core.toggle_folder_tree();
  ASSERT_TRUE(core.folder_tree);
  EXPECT_EQ(core.folder_tree->root(), dir / "photos") << "the opened folder's parent holds it";
  // Nothing is read inline: the root and the current folder wait for their listings.
  EXPECT_EQ(rows_of(core), (std::vector<RowView>{{"photos", 0, true, true, true, false, {}}}));
  EXPECT_EQ(core.tree_listings.size(), 1u) << "the current folder is not shown yet";
  EXPECT_TRUE(core.engine_busy()) << "the tick keeps running while listings are out";

  core.shell_requests.clear();
  tick_until_listed(core);
  EXPECT_EQ(rows_of(core), (std::vector<RowView>{
                               {"photos", 0, true, false, true, false, {}},  // above the opened folder
                               {"2023", 1, false, false, true, false, {}},
                               {"2024", 1, true, false, true, true, 2},
                               {"trip", 2, false, false, true, false, {}},
                           }));
  EXPECT_FALSE(requests_of<shell::RefreshOverlay>(core.shell_requests).empty());

  // A chevron click expands 2023: loading until its listing arrives on a worker.
  core.toggle_tree_folder(dir / "photos/2023");
  EXPECT_TRUE(core.folder_tree->visible_rows()[1].loading);
  EXPECT_TRUE(core.tree_listings.is_listing(dir / "photos/2023"));
  core.toggle_tree_folder(dir / "photos/2023");  // collapsed again while listed: no second one
  core.toggle_tree_folder(dir / "photos/2023");
  EXPECT_EQ(core.tree_listings.size(), 1u);
  tick_until_listed(core);
  const auto rows = core.folder_tree->visible_rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].label, "old");
  EXPECT_EQ(rows[2].depth, 2u);

  // Up: the root moves to the parent folder, listed like any other.
  EXPECT_TRUE(core.raise_folder_tree_root());
  EXPECT_EQ(core.folder_tree->root(), dir.path());
  tick_until_listed(core);
  EXPECT_EQ(core.folder_tree->visible_rows()[1].label, "photos");
}

TEST_F(FolderTreeTick, HiddenTreesAreKeptAndTreesWithoutADiskItemDropped) {
  AppCore& core = rig->core;
  core.toggle_folder_tree();
  tick_until_listed(core);
  core.toggle_folder_tree();  // hidden
  ASSERT_FALSE(core.left_panel_on);
  core.displayed.reset();
  core.tick_folder_tree_state();
  EXPECT_TRUE(core.folder_tree) << "a hidden tree is left as it is";

  core.toggle_folder_tree();
  EXPECT_FALSE(core.folder_tree) << "shown without a displayed disk item";
  EXPECT_TRUE(core.tree_listings.empty());
}

TEST_F(FolderTreeTick, ARowOpensItsFolderOrItsListedArchive) {
  AppCore& core = rig->core;
  std::ofstream(dir / "photos/set.zip") << "not really a zip";
  core.toggle_folder_tree();
  tick_until_listed(core);
  core.shell_requests.clear();
  core.open_tree_folder_row(dir / "photos/2023");
  auto scans = requests_of<shell::StartScan>(core.shell_requests);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->plan.paths, std::vector<fs::path>{dir / "photos/2023"});

  core.shell_requests.clear();
  core.open_tree_folder_row(dir / "photos/set.zip");
  EXPECT_EQ(requests_of<shell::OpenArchive>(core.shell_requests).size(), 1u)
      << "a listed archive child opens as an archive";
}

}  // namespace
}  // namespace rk::app
