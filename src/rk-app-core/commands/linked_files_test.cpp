// A picture reached through a symbolic link, opened as a launch opens one file: its folder is
// listed with the link itself in focus, a rotation save rewrites the picture the link names and
// keeps the link, and Delete moves the link, not the picture, into the Trash.

#include <gtest/gtest.h>

#include "rk-app-core/commands/open_test_support.h"
#include "rk-app-core/engine/open_plan.h"
#include "rk-decode/exif_test_fixtures.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::OpenRig;

class LinkedPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder holds a.jpg and z.jpg around the link, whose picture lives elsewhere.
    testing::make_jpegs({pictures / "a.jpg", pictures / "z.jpg"});
    target = rk::decode::testing::exiftool_jpeg(work / "store", "IMG_0042.JPG", {1, true, false});
    fs::create_symlink("../store/IMG_0042.JPG", link);
    // Launched as `lumora link.jpg`: one file opens as its folder's listing.
    core.start_launch_listing(plan_open_request(launch::Files{{link}}));
    rig.finish_listing();
  }

  testing::TestFolder work;
  rk::testing::ScopedEnv data_home{"XDG_DATA_HOME", (work.path() / "data").c_str()};
  fs::path pictures = work / "pictures";
  fs::path link = pictures / "link.jpg";
  fs::path target;
  OpenRig rig;
  AppCore& core = rig.core;
};

TEST_F(LinkedPicture, TheLaunchShowsTheLinkAndARotationSaveRewritesItsPicture) {
  ASSERT_EQ(core.item_count(), 3u);
  EXPECT_EQ(rig.current_path(), link) << "the link is the launch's focus, in name order";
  EXPECT_EQ(core.playlist.current, 1u);
  ASSERT_TRUE(core.displayed.has_value());

  core.run_action(Action::RotateCw);
  core.run_action(Action::SaveRotation);
  EXPECT_EQ(rig.toast(), "Saved rotation") << rig.diagnostics();
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../store/IMG_0042.JPG");
  EXPECT_EQ(rk::decode::testing::exiftool_value(target, "Orientation"), "6");
  EXPECT_EQ(rk::decode::testing::exiftool_value(pictures / "a.jpg", "Orientation"), "")
      << "the folder's first picture is left alone";
  EXPECT_EQ(std::distance(fs::directory_iterator(work / "store"), fs::directory_iterator()), 1)
      << "no working copy is left beside the picture";

  core.run_action(Action::Undo);
  EXPECT_EQ(rig.toast(), "Rotation undone");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(rk::decode::testing::exiftool_value(target, "Orientation"), "1");
}

TEST_F(LinkedPicture, DeleteMovesTheLinkIntoTheTrash) {
  ASSERT_EQ(rig.current_path(), link);
  core.run_action(Action::Delete);
  core.frame_time += 170ms;
  core.tick();
  const fs::path trash = work / "data" / "Trash";
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::is_symlink(trash / "files" / "link.jpg"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << "the picture itself stays";
  const std::string info = testing::read_text(trash / "info" / "link.jpg.trashinfo");
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + link.string() + "\nDeletionDate=")) << info;
  ASSERT_EQ(core.item_count(), 2u);
  EXPECT_EQ(core.source->item_path(0), pictures / "a.jpg");
  EXPECT_EQ(core.source->item_path(1), pictures / "z.jpg");

  core.run_action(Action::Undo);
  EXPECT_TRUE(fs::is_symlink(link)) << "the link comes back as a link";
  EXPECT_EQ(rig.current_path(), link);
}

}  // namespace
}  // namespace rk::app
