/*
 * Checks which plan each kind of open request becomes: its mode, paths, focus and recursion. The
 * first test uses literal paths; the second creates real files in a test folder, because a lone
 * file's type on disk matters as well as its name.
 */
#include "rk-app-core/engine/open_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "rk-app-core/engine/test_folder.h"

namespace rk::app {
namespace {

using rk::source::OpenMode;
using Paths = std::vector<std::filesystem::path>;

TEST(OpenPlan, EachLaunchTargetBecomesItsPlan) {
  const auto one = plan_open_request(launch::Files{{"/pics/a.jpg"}});
  EXPECT_EQ(one.mode, OpenMode::Folder);
  EXPECT_FALSE(one.recursive);
  EXPECT_EQ(one.paths, Paths{"/pics"});
  EXPECT_EQ(one.focus, std::filesystem::path("/pics/a.jpg"));

  // With two files neither is in focus and no parent folder is taken, even though the first alone
  // would open its folder.
  const auto two = plan_open_request(launch::Files{{"/pics/a.jpg", "/other/b.png"}});
  EXPECT_EQ(two.mode, OpenMode::List);
  EXPECT_EQ(two.paths, (Paths{"/pics/a.jpg", "/other/b.png"}));
  EXPECT_EQ(two.focus, std::nullopt);

  const auto bare = plan_open_request(launch::Files{{"a.jpg"}});  // no folder before the name
  EXPECT_EQ(bare.mode, OpenMode::List);
  EXPECT_EQ(bare.paths, Paths{"a.jpg"});
  // A root and a path ending in dot-dot are passed as files here, and neither may turn into the
  // listing of a parent folder.
  EXPECT_EQ(plan_open_request(launch::Files{{"/"}}).mode, OpenMode::List);
  EXPECT_EQ(plan_open_request(launch::Files{{"pics/.."}}).mode, OpenMode::List);

  const auto folder = plan_open_request(launch::Folder{"/pics"});
  EXPECT_EQ(folder.mode, OpenMode::Folder);
  EXPECT_TRUE(folder.recursive);
  EXPECT_EQ(folder.paths, Paths{"/pics"});
  EXPECT_EQ(folder.focus, std::nullopt);

  const auto archive = plan_open_request(launch::Archive{"/pics/a.cbz"});
  EXPECT_EQ(archive.mode, OpenMode::Archive);
  EXPECT_EQ(archive.paths, Paths{"/pics/a.cbz"});

  const auto nothing = plan_open_request(launch::Nothing{});
  EXPECT_EQ(nothing.mode, OpenMode::List);
  EXPECT_TRUE(nothing.paths.empty());
  EXPECT_EQ(nothing.focus, std::nullopt);
}

// A lone file that its folder's listing would not hold is opened by itself, so that its load says
// why it is not shown, instead of its folder opening at another item.
TEST(OpenPlan, ALoneFileTheListingWouldNotHoldIsOpenedByItself) {
  testing::TestFolder dir;
  std::ofstream(dir / "a.png") << "x";
  for (const char* name : {"notes.txt", "split.7z.001", "comic.cb7", "shadow"}) {
    std::ofstream(dir / name) << "x";
  }
  // The pipe has a picture's name, so only its type can keep it out of the listing. It is made
  // apart from the loop above, since opening a FIFO for writing waits for a reader.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  for (const char* name : {"notes.txt", "split.7z.001", "comic.cb7", "shadow", "pipe.png"}) {
    const auto plan = plan_open_request(launch::Files{{dir / name}});
    EXPECT_EQ(plan.mode, OpenMode::List) << name;
    EXPECT_EQ(plan.paths, Paths{dir / name}) << name;
  }
  // The regular picture from the same folder still opens that folder, which shows that the lone
  // files above were told apart by their own name or type and not by where they lie.
  EXPECT_EQ(plan_open_request(launch::Files{{dir / "a.png"}}).mode, OpenMode::Folder);
}

}  // namespace
}  // namespace rk::app
