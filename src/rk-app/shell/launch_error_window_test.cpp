// A launch that ends with an error, on a display server. Started as the desktop starts the viewer
// (standard error going nowhere), the error is shown in the program's message box, and the
// program ends with 2 once the box is dismissed, or at once on SIGTERM or SIGINT, the box going
// with it. Started by a script (standard error to a pipe or a file), the error goes there alone
// and the program ends at once: nothing waits for a click. Help shows nothing of the kind.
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

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct BadLaunch {
  std::vector<std::string> args;
  std::string line;  // how stderr begins
};
const BadLaunch kBadLaunches[] = {
    {{"gone.jpg"}, "Lumora Viewer: no such file or folder: gone.jpg\n"},
    {{"--scale", "fil"}, "error: invalid value 'fil' for '--scale <fit|fill|original>'\n"},
};

TEST_F(LaunchErrorWindowTest, WithNobodyOnStderrTheErrorIsShownInABoxUntilItIsDismissed) {
  auto client = platform::DisplayClient::connect(display_.name());
  ASSERT_TRUE(client) << client.error();
  const ErrorOutput unseen[] = {{ErrorOutput::Kind::Null, {}}, {ErrorOutput::Kind::Closed, {}}};
  for (std::size_t n = 0; n < std::size(kBadLaunches); ++n) {
    const auto& c = kBadLaunches[n];
    const ErrorOutput& output = unseen[n % std::size(unseen)];
    SCOPED_TRACE(c.args.front());
    Viewer viewer(display_.name(), work_, c.args, {}, output);
    std::optional<platform::DisplayWindow> box;
    ASSERT_TRUE(viewer.wait_until([&] {
      box = error_box(*client);
      return box || viewer.exit_code();
    }));
    ASSERT_TRUE(box) << "the program ended without a box, code " << viewer.exit_code().value_or(-1);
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
    EXPECT_TRUE(viewer.wait_until([&] { return !error_box(*client); }));
  }

  // Help is for a terminal: without one, nothing is shown and the program ends at once.
  Viewer help(display_.name(), work_, {"--help"}, {}, {ErrorOutput::Kind::Null, {}});
  ASSERT_TRUE(help.wait_for_exit());
  EXPECT_EQ(help.exit_code(), 0);
  EXPECT_FALSE(error_box(*client));
}

// `kill` or Ctrl+C ends a program that shows its box, and the box goes with it.
TEST_F(LaunchErrorWindowTest, ASignalEndsTheProgramAndItsBox) {
  auto client = platform::DisplayClient::connect(display_.name());
  ASSERT_TRUE(client) << client.error();
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    Viewer viewer(display_.name(), work_, {"gone.jpg"}, {}, {ErrorOutput::Kind::Null, {}});
    ASSERT_TRUE(viewer.wait_until([&] { return error_box(*client) || viewer.exit_code(); }));
    ASSERT_TRUE(error_box(*client)) << "no box, code " << viewer.exit_code().value_or(-1);
    viewer.send_signal(signal);
    ASSERT_TRUE(viewer.wait_for_exit()) << "the program outlived the signal";
    EXPECT_EQ(viewer.exit_code(), 128 + signal);
    EXPECT_TRUE(viewer.wait_until([&] { return !error_box(*client); }))
        << "the box outlived the program";
  }
}

// A script's launch: the error on its stderr, the end at once, no window on the display.
TEST_F(LaunchErrorWindowTest, WithStderrToAPipeOrAFileTheProgramEndsAtOnceWithoutABox) {
  auto client = platform::DisplayClient::connect(display_.name());
  ASSERT_TRUE(client) << client.error();
  for (const auto& c : kBadLaunches) {
    SCOPED_TRACE(c.args.front());
    const fs::path log = work_ / "log";
    for (const ErrorOutput& output :
         {ErrorOutput{ErrorOutput::Kind::Pipe, {}}, ErrorOutput{ErrorOutput::Kind::File, log}}) {
      Viewer viewer(display_.name(), work_, c.args, {}, output);
      // Whichever comes first: the end, or a box (then killed with the viewer).
      ASSERT_TRUE(viewer.wait_until([&] { return error_box(*client) || viewer.exit_code(); }));
      ASSERT_FALSE(error_box(*client)) << "a box waits for a click";
      ASSERT_TRUE(viewer.wait_for_exit());
      EXPECT_EQ(viewer.exit_code(), 2);
      const std::string err = output.kind == ErrorOutput::Kind::File ? text_of(log) : viewer.err();
      EXPECT_TRUE(err.starts_with(c.line)) << err;
    }
  }
}

}  // namespace
}  // namespace rk::app::testing
