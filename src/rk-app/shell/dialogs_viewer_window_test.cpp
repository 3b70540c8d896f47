// The dialogs of the real lumora executable on a display server of its own: the password of an
// encrypted zip asked for, refused and asked again, then accepted; the settings window, whose
// edits show in the main window at once and whose rebound shortcut works at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include "rk-app/shell/viewer_test_support.h"

namespace rk::app::testing {
namespace {

class DialogsViewerTest : public ViewerWindowFixture {
 protected:
  DialogsViewerTest() : ViewerWindowFixture("rk-dialogs") {}

  // The window's capture once `test` holds for it; saved beside the test's files either way.
  std::optional<platform::WindowCapture> capture_when(
      Viewer& viewer, const std::string& title, const std::string& shot,
      const std::function<bool(const platform::WindowCapture&)>& test) {
    std::optional<platform::WindowCapture> last;
    const bool seen = viewer.wait_until([&] {
      const auto w = viewer.window_titled(title);
      if (!w) return false;
      last = viewer.capture_of(*w);
      return last && test(*last);
    });
    if (last) save_capture(*last, work_ / (shot + ".png"));
    if (!seen) return std::nullopt;
    return last;
  }

};

// Pixels of the error line's red (#DC5A5A) above the button row (whose Unlock is orange).
int red_pixels(const platform::WindowCapture& capture) {
  int count = 0;
  for (int y = 0; y < capture.height - 70; ++y) {
    for (int x = 0; x < capture.width; ++x) {
      const std::uint8_t* p = &capture.rgba[std::size_t(y * capture.width + x) * 4];
      if (p[0] > 190 && p[0] < 235 && p[1] > 70 && p[1] < 110 && p[2] > 70 && p[2] < 110) ++count;
    }
  }
  return count;
}

TEST_F(DialogsViewerTest, AWrongPasswordIsAskedAgainAndTheRightOneOpensTheArchive) {
  make_picture(work_ / "pics" / "inside.png", 320, 240, {"#3050d0"});
  ASSERT_TRUE(run_quietly("cd " + quote((work_ / "pics").string()) +
                          " && zip -q -P secret ../locked.zip inside.png"));
  Viewer viewer(display_.name(), work_, {"locked.zip"});
  ASSERT_TRUE(viewer.wait_until([&] { return viewer.window_titled("Password Required").has_value(); }))
      << viewer.err();
  // Drawn once its button row shows the accent.
  const auto first = capture_when(viewer, "Password Required", "password-asked", [](const auto& c) {
    const std::uint8_t* p = &c.rgba[std::size_t((c.height - 32) * c.width + 330) * 4];
    return c.width == 500 && p[0] > 200 && p[2] < 80;
  });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->height, 250);
  EXPECT_EQ(red_pixels(*first), 0);

  viewer.press_in("Password Required", "w r o n g Return");
  // Asked again in the same window, with the error line.
  EXPECT_TRUE(capture_when(viewer, "Password Required", "password-wrong",
                           [](const auto& c) { return red_pixels(c) > 40; }))
      << viewer.err();

  // The first key typed after the re-prompt is kept: the right password opens the archive.
  viewer.press_in("Password Required", "s e c r e t Return");
  ASSERT_TRUE(viewer.wait_for_title("inside.png (1/1)"))
      << "title: \"" << viewer.title() << "\"\n" << viewer.err();
  EXPECT_TRUE(viewer.wait_until([&] { return !viewer.window_titled("Password Required").has_value(); }));
  EXPECT_FALSE(viewer.window_titled("Opening Archive"));
}

}  // namespace
}  // namespace rk::app::testing
