#include "rk-app-core/engine/motion_clip.h"

#include <gtest/gtest.h>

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
  // The stem's own last extension is replaced too; a dot-name is its own stem.
  testing::write_file(folder / "a.mov", "clip");
  EXPECT_EQ(find_motion_clip(folder / "a.b.heic"), folder / "a.mov");
  testing::write_file(folder / ".live.mov", "clip");
  EXPECT_EQ(find_motion_clip(folder / ".live"), folder / ".live.mov");
  EXPECT_EQ(find_motion_clip("IMG_1.HEIC"), std::nullopt);  // no parent folder
}

}  // namespace
}  // namespace rk::app
