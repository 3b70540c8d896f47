// The main window's title as the desktop reads it (_NET_WM_NAME) names the item on screen, whatever
// its name holds: a name copied from macOS (decomposed, e + U+0301), a file name that is not
// UTF-8 (Latin-1), a zip member's name read in the DOS code page; at the launch and at each step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rk-app/shell/viewer_test_support.h"

namespace rk::app::testing {
namespace {

class WindowTitleWindowTest : public ViewerWindowFixture {
 protected:
  WindowTitleWindowTest() : ViewerWindowFixture("rk-title") {}
};

TEST_F(WindowTitleWindowTest, TheTitleNamesTheShownItemWhateverItsNameHolds) {
  const std::string decomposed = "cafe\u0301.png";
  const std::string latin1 = "caf\xE9_latin1.png";
  make_picture(work_ / "pics" / decomposed, 64, 48, {"#d04040"});
  make_picture(work_ / "pics" / latin1, 48, 64, {"#3050d0"});
  // A zip made on DOS: the member's name has no UTF-8 flag, its bytes are read as CP437.
  const fs::path dos = work_ / "dos";
  fs::create_directories(dos);
  const std::string box_drawn = "\xC9\xCD\xBB menu.png";  // "╔═╗ menu.png" in CP437
  make_picture(dos / "a.png", 32, 32, {"#40a040"});
  make_picture(dos / box_drawn, 32, 32, {"#e0c020"});
  ASSERT_TRUE(run_quietly("cd " + quote(dos.string()) + " && zip -q ../dos.zip a.png " +
                          quote(box_drawn)));

  const std::string shown_decomposed = "cafe\u0301.png (1/2)";
  const std::string shown_latin1 = "caf\uFFFD_latin1.png (2/2)";
  const std::string shown_plain = "a.png (1/2)";
  const std::string shown_box = "\u2554\u2550\u2557 menu.png (2/2)";
  const struct {
    std::vector<std::string> args;
    std::string launch_title;  // the start-up picture's
    const char* key;
    std::string step_title;
  } cases[] = {
      {{(work_ / "pics" / latin1).native()}, shown_latin1, "BackSpace", shown_decomposed},
      {{(work_ / "pics" / decomposed).native()}, shown_decomposed, "space", shown_latin1},
      {{"dos.zip"}, shown_plain, "space", shown_box},
      {{"--start-at", "2", "dos.zip"}, shown_box, "BackSpace", shown_plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Viewer viewer(display_.name(), work_, c.args);
    EXPECT_TRUE(viewer.wait_for_title(c.launch_title))
        << "title: \"" << viewer.title() << "\"\n"
        << viewer.diagnosis() << "\n"
        << viewer.err();
    viewer.press(c.key);
    EXPECT_TRUE(viewer.wait_for_title(c.step_title))
        << "after " << c.key << ": title \"" << viewer.title() << "\"\n"
        << viewer.err();
    viewer.press("Escape");
    ASSERT_TRUE(viewer.wait_for_exit());
    EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
  }
}

}  // namespace
}  // namespace rk::app::testing
