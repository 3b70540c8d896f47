/*
 * Checks how lists of paths are classified, against real files, folders and a symbolic link made
 * afresh in a temporary folder for the test and removed after it.
 */
#include "rk-app/shell/launch_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace rk::app {
namespace {

namespace fs = std::filesystem;

class LaunchPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("rk-launch-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "photos");
    fs::create_directories(dir_ / "more");
    std::ofstream(dir_ / "a.png") << "x";
    std::ofstream(dir_ / "b.jpg") << "x";
    // One byte is no real archive, so the Archive result below rests on the name alone.
    std::ofstream(dir_ / "set.zip") << "x";
    fs::create_directory_symlink(dir_ / "photos", dir_ / "linked");
  }
  // Removing the tree deletes the link itself and does not follow it.
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(LaunchPaths, ClassifiesWhatThePathsAskFor) {
  const auto p = [&](const char* name) { return dir_ / name; };
  EXPECT_TRUE(std::holds_alternative<launch::Nothing>(resolve_launch_paths({})));
  // Both entries are erased, which leaves the same empty list as above.
  EXPECT_TRUE(std::holds_alternative<launch::Nothing>(resolve_launch_paths({"", ""})));

  const auto folder = resolve_launch_paths({p("photos")});
  // Asserted first, since std::get throws when the variant holds another alternative.
  ASSERT_TRUE(std::holds_alternative<launch::Folder>(folder));
  EXPECT_EQ(std::get<launch::Folder>(folder).path, p("photos"));
  // A link to a folder opens the folder.
  EXPECT_TRUE(std::holds_alternative<launch::Folder>(resolve_launch_paths({p("linked")})));

  const auto archive = resolve_launch_paths({p("set.zip")});
  ASSERT_TRUE(std::holds_alternative<launch::Archive>(archive));
  EXPECT_EQ(std::get<launch::Archive>(archive).path, p("set.zip"));

  const auto one = resolve_launch_paths({p("a.png")});
  ASSERT_TRUE(std::holds_alternative<launch::Files>(one));
  EXPECT_EQ(std::get<launch::Files>(one).paths, std::vector<fs::path>{p("a.png")});

  // Folders among files are dropped; an archive among files is a file like the others; a path
  // that cannot be read is not a folder.
  const auto mixed = resolve_launch_paths({p("photos"), p("b.jpg"), "", p("set.zip"), p("gone")});
  // Five paths go in; the folder and the empty one drop out, and three stay in the order given.
  ASSERT_TRUE(std::holds_alternative<launch::Files>(mixed));
  EXPECT_EQ(std::get<launch::Files>(mixed).paths,
            (std::vector<fs::path>{p("b.jpg"), p("set.zip"), p("gone")}));

  // Only folders: the first one.
  const auto folders = resolve_launch_paths({p("more"), p("photos")});
  ASSERT_TRUE(std::holds_alternative<launch::Folder>(folders));
  EXPECT_EQ(std::get<launch::Folder>(folders).path, p("more"));
}

}  // namespace
}  // namespace rk::app
