// The screenshot switches in the real executable: each mode writes its files where the switch
// says, prints its one result line on the right stream, touches no preference file, and ends
// with 0 when written and 1 when it failed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rk-app/shots/shot_test_support.h"

namespace rk::app {
namespace {

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs lumora with args in the folder, its preference folder inside it; standard error goes
// through a file beside it.
ProgramRun run_lumora(const test::ScratchFolder& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>.stderr", LUMORA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = rk::platform::testing::ChildProcess::start(
      argv, folder.path(),
      {"XDG_CONFIG_HOME=" + (folder / ".config").string(), "RK_SHOT_WARMUP=2"});
  child.close_input();
  ProgramRun run;
  run.out = child.read_all();
  run.exit_code = child.wait();
  std::ifstream err(folder / ".stderr");
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  // A sanitizer build reports its leak suppressions after the program's own output.
  if (const auto report = run.err.find("-----------------------------------------------------\n"
                                       "Suppressions used:");
      report != std::string::npos) {
    run.err.resize(report);
  }
  return run;
}

TEST(ShotSwitchesInTheProgram, SettingsShotWritesItsFileAndOneLine) {
  test::ScratchFolder folder("shots");
  const ProgramRun run =
      run_lumora(folder, {"--settings-shot", "page.png", "--tab=appearance", "--light"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Lumora Viewer: wrote settings \u2192 page.png\n");
  EXPECT_EQ(run.err, "");
  const auto picture = rk::ui::test::read_png(folder / "page.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 1120u);
  EXPECT_EQ(picture->height, 2600u);
  EXPECT_FALSE(std::filesystem::exists(folder / ".config")) << "no preference file is touched";
}

TEST(ShotSwitchesInTheProgram, GalleryWinsAndWritesBothSheetsUnderTheDefaultName) {
  test::ScratchFolder folder("shots");
  const ProgramRun run = run_lumora(folder, {"--settings-shot", "--hud-gallery", "--light"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Lumora Viewer: wrote HUD gallery \u2192 hud-gallery.png\n");
  EXPECT_TRUE(std::filesystem::exists(folder / "hud-gallery.png"));
  EXPECT_TRUE(std::filesystem::exists(folder / "hud-gallery-light.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "settings-shot.png"));
}

TEST(ShotSwitchesInTheProgram, PanelsShotWritesItsPicture) {
  test::ScratchFolder folder("shots");
  const ProgramRun run = run_lumora(folder, {"--panels-shot=out.png", "--welcome"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Lumora Viewer: wrote panels shot \u2192 out.png\n");
  const auto picture = rk::ui::test::read_png(folder / "out.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 2400u);
  EXPECT_EQ(picture->height, 1400u);
}

TEST(ShotSwitchesInTheProgram, AFailedShotSaysWhyOnStandardErrorAndEndsWithOne) {
  test::ScratchFolder folder("shots");
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--settings-shot="},
       "Lumora Viewer: settings shot failed: No such file or directory (os error 2)\n"},
      {{"--panels-shot", "missing/p.png"},
       "Lumora Viewer: panels shot failed: No such file or directory (os error 2)\n"},
      {{"--hud-gallery=missing/g.png"},
       "Lumora Viewer: HUD gallery failed: writing missing/g.png: No such file or directory (os "
       "error 2)\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = run_lumora(folder, c.args);
    EXPECT_EQ(run.exit_code, 1) << c.line;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.line);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

}  // namespace
}  // namespace rk::app
