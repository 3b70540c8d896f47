// The folder picker against a zenity of the test's own on PATH: what it is asked, the folder it
// answers, a cancel, and no chooser at all.
#include "rk-platform/folder_picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "rk-platform/test_processes.h"
#include "support/scoped_env.h"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;

// A zenity that writes its arguments, one a line, to `args` and answers as `body` says.
void fake_zenity(const fs::path& folder, const std::string& body) {
  const fs::path script = folder / "zenity";
  std::ofstream(script) << "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"$ARGS\"\n"
                        << body << "\n";
  ::chmod(script.c_str(), 0755);
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FolderPicker, AsksZenityForAFolderFromTheStartAndTakesItsAnswer) {
  testing::ScratchFolder bin("picker");
  const std::string path = bin.path().native() + ":/usr/bin:/bin";
  rk::testing::ScopedEnv search("PATH", path.c_str());
  rk::testing::ScopedEnv args("ARGS", (bin / "args").c_str());

  fake_zenity(bin.path(), "printf '/srv/my pictures/$(x)\\n'; exit 0");
  EXPECT_EQ(pick_folder(fs::path("/home/u/a b")), fs::path("/srv/my pictures/$(x)"));
  EXPECT_EQ(read_all(bin / "args"), "--file-selection\n--directory\n--filename=/home/u/a b/\n");
  EXPECT_EQ(pick_folder(std::nullopt), fs::path("/srv/my pictures/$(x)"));
  EXPECT_EQ(read_all(bin / "args"), "--file-selection\n--directory\n") << "no start folder";

  fake_zenity(bin.path(), "exit 1");  // the user cancelled
  EXPECT_FALSE(pick_folder(std::nullopt));
  fake_zenity(bin.path(), "exit 0");  // an empty answer
  EXPECT_FALSE(pick_folder(std::nullopt));
}

TEST(FolderPicker, WithoutZenityNothingIsPicked) {
  testing::ScratchFolder empty("picker-none");
  rk::testing::ScopedEnv search("PATH", empty.path().c_str());
  EXPECT_FALSE(pick_folder(fs::path("/tmp")));
}

}  // namespace
}  // namespace rk::platform
