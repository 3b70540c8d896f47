// Where the open dialogs start: the rules as a table, the existence test of the chosen folder,
// and the Pictures folder from the environment and the XDG user folders.

#include "rk-app-core/commands/open_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "rk-app-core/commands/open_test_support.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using std::nullopt;
using testing::OpenRig;
using testing::requests_of;

TEST(DialogStartFolder, TheFirstRuleThatAppliesWins) {
  struct Case {
    const char* what;
    std::optional<fs::path> picker, archive, scan_root;
    fs::path source_folder;
    std::optional<fs::path> last;
    fs::path expected;
  };
  // None of these paths need to exist, as the rules compare values without touching the file
  // system.
  const fs::path pics = "/home/u/Pictures";
  // Most rows leave the lower-ranked folders filled in, so a rule applied out of order would
  // return one of them and fail the row.
  const Case cases[] = {
      {"the preferred folder first", "/pick", "/a/x.zip", "/scan", "/src", "/last", "/pick"},
      {"an empty preferred folder does not count", "", nullopt, "/scan", "/src", "/last", "/scan"},
      {"an open archive: its folder", nullopt, "/a/x.zip", "/scan", "/src", "/last", "/a"},
      {"an archive without a folder: Pictures, nothing else", nullopt, "x.zip", "/scan", "/src",
       "/last", pics},
      {"the listed folder", nullopt, nullopt, "/scan", "/src", "/last", "/scan"},
      {"an empty listed folder does not count", nullopt, nullopt, "", "/src", "/last", "/src"},
      {"the fallback source's working folder", nullopt, nullopt, nullopt, ".", "/last", "."},
      {"the last folder opened", nullopt, nullopt, nullopt, "", "/last", "/last"},
      {"Pictures", nullopt, nullopt, nullopt, "", "", pics},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dialog_start_folder(c.picker, c.archive, c.scan_root, c.source_folder, c.last, pics),
              c.expected)
        << c.what;
  }
  // The last rule returns pictures as given, without testing it for emptiness.
  EXPECT_EQ(dialog_start_folder(nullopt, nullopt, nullopt, "", nullopt, ""), fs::path())
      << "nothing at all: the empty path";
}

// The environment members take their values from dir, so dir has to be declared before them. The
// constructor's body runs after all the members exist, so the folders are made with the
// environment already in place.
class OpenDialogs : public ::testing::Test {
 protected:
  OpenDialogs() {
    fs::create_directories(dir / "home/Pictures");
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "preferred");
  }
  // Clearing the queue first makes element 0 the request of this very call. When no request of the
  // expected type was queued, at(0) throws and the test fails instead of reading past the end.
  fs::path start_of(OpenRig& rig, std::uint8_t which) {
    rig.core.shell_requests.clear();
    rig.core.open_dialog(which);
    if (which == 0)
      return requests_of<shell::OpenFileDialog>(rig.core.shell_requests).at(0)->start_folder;
    return requests_of<shell::OpenFolderDialog>(rig.core.shell_requests).at(0)->start_folder;
  }
  testing::TestFolder dir;
  testing::ScopedEnv home{"HOME", (dir / "home").c_str()};
  testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "home/.config").c_str()};
  testing::ScopedEnv pictures{"XDG_PICTURES_DIR", nullptr};
};

TEST_F(OpenDialogs, BothDialogsStartInThePreferredFolderWhileItExists) {
  OpenRig rig(testing::opened_paths({dir / "work/a.jpg"}, dir / "work"));
  rig.core.settings.picker_dir = dir / "preferred";
  EXPECT_EQ(start_of(rig, 0), dir / "preferred");
  EXPECT_EQ(start_of(rig, 1), dir / "preferred");
  // Deleted: Pictures, even with a listing shown.
  fs::remove(dir / "preferred");
  // The work folder still exists, but the rules are not run a second time after the chosen folder
  // fails its test.
  EXPECT_EQ(start_of(rig, 0), dir / "home/Pictures");
  // Unset is not the same as stale: with no preferred folder the rules move on to work, which
  // exists and is kept.
  rig.core.settings.picker_dir.reset();
  EXPECT_EQ(start_of(rig, 1), dir / "work");
}

TEST_F(OpenDialogs, PicturesComesFromTheUserFoldersThenHomeThenTheWorkingFolder) {
  EXPECT_EQ(pictures_folder(), dir / "home/Pictures");
  fs::create_directories(dir / "home/.config");
  fs::create_directories(dir / "home/Bilder");
  // Bilder and Pictures both exist at this point, so the answer shows that the entry in this file
  // wins over the default name, with $HOME expanded to the test's home.
  testing::write_file(dir / "home/.config/user-dirs.dirs",
                      "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(pictures_folder(), dir / "home/Bilder");
  fs::remove(dir / "home/Bilder");
  // The file still names Bilder, but the candidate no longer passes the folder test, so the home
  // folder is next.
  fs::remove(dir / "home/Pictures");
  EXPECT_EQ(pictures_folder(), dir / "home") << "the home folder when Pictures is gone";

  // Home still exists on disk; only the variable is gone. That alone skips both the Pictures
  // candidate and the home folder.
  testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(pictures_folder(), fs::current_path());
}

}  // namespace
}  // namespace rk::app
