// A launch that ends with an error, started as the desktop starts the viewer (no terminal on any
// stream): the error is shown in the program's message box on the display, and also written to
// stderr; the program ends with 2 once the box is dismissed. Help shows nothing of the kind.
#include <gtest/gtest.h>

#include "rk-app/shell/viewer_test_support.h"

namespace rk::app::testing {
namespace {

class LaunchErrorWindowTest : public ViewerWindowFixture {
 protected:
  LaunchErrorWindowTest() : ViewerWindowFixture("rk-launch-error") {}
};

// The box: a shown window with the product's name as its title.
std::optional<platform::DisplayWindow> error_box(const platform::DisplayClient& client) {
  for (const auto& w : client.windows()) {
    if (w.viewable && w.title == "Lumora Viewer") return w;
  }
  return std::nullopt;
}

TEST_F(LaunchErrorWindowTest, TheErrorIsShownInABoxUntilItIsDismissed) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"gone.jpg"}, "Lumora Viewer: no such file or folder: gone.jpg\n"},
      {{"--scale", "fil"}, "error: invalid value 'fil' for '--scale <fit|fill|original>'\n"},
  };
  auto client = platform::DisplayClient::connect(display_.name());
  ASSERT_TRUE(client) << client.error();
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const auto& c = cases[n];
    SCOPED_TRACE(c.args.front());
    Viewer viewer(display_.name(), work_, c.args);
    std::optional<platform::DisplayWindow> box;
    ASSERT_TRUE(viewer.wait_until([&] {
      box = error_box(*client);
      return box || viewer.exit_code();
    }));
    ASSERT_TRUE(box) << "the program ended without a box, code " << viewer.exit_code().value_or(-1)
                     << "\n"
                     << viewer.err();
    EXPECT_TRUE(viewer.err().starts_with(c.line)) << viewer.err();
    EXPECT_FALSE(viewer.exit_code()) << "the program did not wait for the box";
    if (auto shot = client->capture(box->id)) {
      save_capture(*shot, work_ / ("box-" + std::to_string(n) + ".png"));
    }

    // Enter presses its OK button; then the program ends.
    const std::string press = "DISPLAY=" + display_.name() + " xdotool windowfocus --sync " +
                              std::to_string(box->id) + " key Return";
    ASSERT_TRUE(run_quietly(press)) << press;
    ASSERT_TRUE(viewer.wait_for_exit());
    EXPECT_EQ(viewer.exit_code(), 2);
    EXPECT_FALSE(error_box(*client));
  }

  // Help is for a terminal: without one, nothing is shown and the program ends at once.
  Viewer help(display_.name(), work_, {"--help"});
  ASSERT_TRUE(help.wait_for_exit());
  EXPECT_EQ(help.exit_code(), 0);
  EXPECT_FALSE(error_box(*client));
}

}  // namespace
}  // namespace rk::app::testing
