/*
 * Builds small real folder trees on disk and checks the media search, the tree's sub-folder names
 * and the scan label against them. The search takes its clock as an argument, so these tests pass
 * fixed clocks and the outcome does not depend on how fast the disk is. Each test makes its own
 * tree, so none relies on another having run.
 */
#include "rk-source/listing/folder_media.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-source/test_tree.h"

namespace rk::source {
namespace {

using testing::TestTree;
using namespace std::chrono_literals;

// On a clock that stands still at the deadline: the search is never cut short.
FolderMedia has_media(const std::filesystem::path& folder, bool show_archives) {
  std::atomic<bool> cancel{false};
  return folder_has_media(folder, show_archives, cancel, Instant{}, [] { return Instant{}; });
}

// Links to folders are not followed; a link to a picture is a picture, as the listing shows it.
TEST(FolderMedia, FindsMediaAtAnyDepthButNotThroughFolderLinks) {
  TestTree tree;
  tree.file("deep/1/2/3/4/5/a.jpg");
  tree.file("archive/photos.zip");
  tree.file("archive/notes.txt");
  tree.dir("empty");
  tree.file("outside/b.png");
  // A relative link target resolves from the folder holding the link, so "../outside" inside
  // linked/ names the tree's own outside folder.
  tree.link("../outside", "linked/dir");
  tree.link("../outside/b.png", "file-linked/b.png");
  tree.link("../outside/gone.png", "dangling/gone.png");
  // The link's name passes the media name test, but its target is a folder, so it is neither a
  // regular file nor entered.
  tree.link("../outside", "folder-named/pictures.jpg");
  tree.fifo("pipe/x.jpg");

  EXPECT_EQ(has_media(tree / "deep", false), FolderMedia::Found);
  EXPECT_EQ(has_media(tree / "archive", true), FolderMedia::Found);
  EXPECT_EQ(has_media(tree / "archive", false), FolderMedia::NoMedia);
  EXPECT_EQ(has_media(tree / "linked", false), FolderMedia::NoMedia);
  EXPECT_EQ(has_media(tree / "file-linked", false), FolderMedia::Found);
  EXPECT_EQ(has_media(tree / "dangling", false), FolderMedia::NoMedia);
  EXPECT_EQ(has_media(tree / "folder-named", false), FolderMedia::NoMedia);
  EXPECT_EQ(has_media(tree / "pipe", false), FolderMedia::NoMedia);  // a FIFO is no picture
  EXPECT_EQ(has_media(tree / "empty", false), FolderMedia::NoMedia);
  EXPECT_EQ(has_media(tree / "missing", false), FolderMedia::NoMedia);
}

TEST(FolderMedia, StopsAtTheDeadlineOrTheCancelFlag) {
  TestTree tree;
  tree.file("a/b.jpg");
  std::atomic<bool> cancel{false};
  const Instant fixed = Instant{} + 10s;
  auto clock = [fixed] { return fixed; };
  // The deadline itself still counts as in time: a clock 1 ns past it stops the search, a clock
  // equal to it does not.
  EXPECT_EQ(folder_has_media(tree / "a", false, cancel, fixed - 1ns, clock), FolderMedia::Stopped);
  EXPECT_EQ(folder_has_media(tree / "a", false, cancel, fixed, clock), FolderMedia::Found);
  cancel = true;
  // Same deadline as the Found case above, so the flag alone causes this answer.
  EXPECT_EQ(folder_has_media(tree / "a", false, cancel, fixed, clock), FolderMedia::Stopped);
}

TEST(FolderMedia, TreeFolderNames) {
  TestTree tree;
  tree.dir("top/b");
  tree.dir("top/A");
  tree.dir("top/.hidden");
  tree.dir(
      "top/\xFF"
      "x");
  tree.file("top/file.jpg");
  tree.dir("elsewhere");
  tree.link("../elsewhere", "top/link");
  std::vector<std::string> labels;
  for (const auto& name : tree_folder_names(tree / "top")) {
    labels.push_back(name.label);
    if (name.label != name.raw) {
      EXPECT_EQ(name.raw,
                "\xFF"
                "x");
    }
  }
  // Sorting drops the returned order, so this test checks which folders are shown, not their
  // sequence. Bytes compare as unsigned: 'A' (0x41), 'b' (0x62), then 0xEF.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"A", "b", "\xEF\xBF\xBDx"}));
  EXPECT_TRUE(tree_folder_names(tree / "missing").empty());
}

TEST(FolderMedia, ScanLabel) {
  EXPECT_EQ(scan_label({"/photos/2020", "/x"}), "2020");
  EXPECT_EQ(scan_label({"/"}), "folder");
  EXPECT_EQ(scan_label({}), "folder");
  EXPECT_EQ(scan_label({"/p/\xFF"}), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace rk::source
