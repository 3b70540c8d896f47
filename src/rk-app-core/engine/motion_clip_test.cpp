#include "rk-app-core/engine/motion_clip.h"

#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/engine/test_folder.h"

namespace rk::app {
namespace {

TEST(MotionClip, TheFirstCompanionFileByExtensionOrder) {
  testing::TestFolder folder;
  testing::write_file(folder / "IMG_1.HEIC", "still");
  EXPECT_EQ(find_motion_clip(folder / "IMG_1.HEIC"), std::nullopt);
  std::filesystem::create_directory(folder / "IMG_1.mov");  // a folder does not count
  testing::write_file(folder / "IMG_1.qt", "clip");
  EXPECT_EQ(find_motion_clip(folder / "IMG_1.HEIC"), folder / "IMG_1.qt");
  testing::write_file(folder / "IMG_1.MOV", "clip");
  EXPECT_EQ(find_motion_clip(folder / "IMG_1.HEIC"), folder / "IMG_1.MOV");
  // Only the still's own extension goes; a dot-name is its own stem.
  testing::write_file(folder / "a.mov", "clip");
  EXPECT_EQ(find_motion_clip(folder / "a.b.heic"), std::nullopt);
  testing::write_file(folder / "a.b.mov", "clip");
  EXPECT_EQ(find_motion_clip(folder / "a.b.heic"), folder / "a.b.mov");
  testing::write_file(folder / ".live.mov", "clip");
  EXPECT_EQ(find_motion_clip(folder / ".live"), folder / ".live.mov");
  EXPECT_EQ(find_motion_clip("IMG_1.HEIC"), std::nullopt);  // no parent folder
}

// An edited Live Photo shown in the viewer plays its own clip, the one the listing pairs with
// it, not the original's.
TEST(MotionClip, AnEditedStillOnScreenIsALivePhotoWithItsOwnClip) {
  testing::TestFolder folder;
  testing::write_file(folder / "IMG_1.edited.HEIC", "still");
  testing::write_file(folder / "IMG_1.edited.mov", "its clip");
  testing::write_file(folder / "IMG_1.mov", "the original's clip");
  testing::write_file(folder / "IMG_2.edited.HEIC", "still");
  testing::write_file(folder / "IMG_2.mov", "another still's clip");
  testing::CommandRig rig(testing::opened_paths(
      {folder / "IMG_1.edited.HEIC", folder / "IMG_2.edited.HEIC"}, folder.path()));
  AppCore& core = rig.core;
  rig.show(0);
  testing::tick_at(core, core.frame_time);
  EXPECT_EQ(core.playing_item, 0u) << "a Live Photo is playable";
  EXPECT_EQ(core.live_photo_companions.at(0), folder / "IMG_1.edited.mov");

  rig.show(1);
  testing::tick_at(core, core.frame_time);
  EXPECT_NE(core.playing_item, 1u) << "IMG_2.mov belongs to no IMG_2.edited";
  EXPECT_EQ(core.live_photo_companions.at(1), std::nullopt);
}

}  // namespace
}  // namespace rk::app
