// One viewer at a time: the real lumora executable launched again hands its paths to the running
// one, on a display server and a runtime folder that the test's viewers share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rk-app/shell/viewer_test_support.h"

namespace rk::app::testing {
namespace {

class SingleInstanceWindowTest : public ViewerWindowFixture {
 protected:
  SingleInstanceWindowTest() : ViewerWindowFixture("rk-single") {}

  void SetUp() override {
    ViewerWindowFixture::SetUp();
    ASSERT_FALSE(runtime_.path().empty());
    make_picture(work_ / "a.png", 320, 240, {"#d04040"});
    make_picture(work_ / "b.png", 240, 320, {"#3050d0"});
  }

  std::unique_ptr<Viewer> launch(const std::vector<std::string>& args) {
    return std::make_unique<Viewer>(
        display_.name(), work_, args,
        std::vector<std::pair<std::string, std::string>>{{"XDG_RUNTIME_DIR", runtime_.path()}});
  }

  // A later launch that hands its paths over ends with 0 and shows nothing of its own.
  void expect_forwarded(const std::vector<std::string>& args) {
    auto second = launch(args);
    ASSERT_TRUE(second->wait_for_exit()) << "the second launch did not end";
    EXPECT_EQ(second->exit_code(), 0) << second->err();
    EXPECT_EQ(second->out(), "");
  }

  // The viewer's output holds the line (it may still be on its way).
  static bool printed(Viewer& viewer, const std::string& line) {
    return viewer.wait_until([&] { return viewer.out().find(line) != std::string::npos; });
  }

  RuntimeFolder runtime_;
};

TEST_F(SingleInstanceWindowTest, ASecondLaunchOpensItsPathInTheFirstAndEnds) {
  // A relative launch path is made absolute against the launch's folder, so one file opens with
  // its folder, in the first launch as in the forwarded one.
  auto first = launch({"a.png"});
  ASSERT_TRUE(first->wait_for_title("a.png (1/2)")) << first->err();
  expect_forwarded({"b.png"});
  ASSERT_TRUE(first->wait_for_title("b.png (2/2)")) << "title: \"" << first->title() << "\"\n"
                                                    << first->err();
  EXPECT_TRUE(printed(*first, "Lumora Viewer: opened 1 forwarded path(s)\n")) << first->out();

  // Two paths in one launch arrive as one list.
  expect_forwarded({"a.png", "b.png"});
  ASSERT_TRUE(first->wait_for_title("a.png (1/2)")) << first->err();
  EXPECT_TRUE(printed(*first, "Lumora Viewer: opened 2 forwarded path(s)\n")) << first->out();
}

// A Linux file name is bytes: one in Latin-1 (not UTF-8) reaches the running viewer as the very
// name of the file, which it then opens: the third of a.png, b.png and it, its stray byte shown
// as U+FFFD.
TEST_F(SingleInstanceWindowTest, ALatin1NameIsOpenedByTheFirst) {
  const std::string latin1 = "z\xE9phyr.png";
  make_picture(work_ / latin1, 200, 150, {"#30a060"});
  auto first = launch({"a.png"});
  ASSERT_TRUE(first->wait_for_title("a.png (1/3)")) << first->err();
  expect_forwarded({latin1});
  EXPECT_TRUE(first->wait_for_title("z\uFFFDphyr.png (3/3)"))
      << "title: \"" << first->title() << "\"\n"
      << first->err();
}

TEST_F(SingleInstanceWindowTest, ANewWindowRunsBesideTheFirstWhichStillTakesLaterLaunches) {
  auto first = launch({"a.png"});
  ASSERT_TRUE(first->wait_for_title("a.png (1/2)")) << first->err();
  auto beside = launch({"--new-window", "b.png"});
  ASSERT_TRUE(beside->wait_for_title("b.png (2/2)")) << beside->err();
  expect_forwarded({"b.png"});
  ASSERT_TRUE(first->wait_for_title("b.png (2/2)")) << first->err();
  EXPECT_EQ(beside->out().find("forwarded"), std::string::npos) << beside->out();
}

TEST_F(SingleInstanceWindowTest, AKilledViewerLeavesNothingThatStopsTheNext) {
  auto killed = launch({"a.png"});
  ASSERT_TRUE(killed->wait_for_title("a.png (1/2)")) << killed->err();
  killed->kill_now();
  ASSERT_TRUE(killed->wait_for_exit());
  // Its socket file is still there, with nobody listening behind it.
  ASSERT_TRUE(fs::exists(runtime_.path() / "LumoraViewer" / "single-instance.sock"));

  auto next = launch({"a.png"});
  ASSERT_TRUE(next->wait_for_title("a.png (1/2)")) << next->err();
  expect_forwarded({"b.png"});
  ASSERT_TRUE(next->wait_for_title("b.png (2/2)")) << next->err();
}

// The running viewer takes a later launch's paths, not its options: that launch names them on
// its stderr; a launch of paths alone says nothing.
TEST_F(SingleInstanceWindowTest, ASecondLaunchNamesTheOptionsItLeftBehind) {
  auto first = launch({"a.png"});
  ASSERT_TRUE(first->wait_for_title("a.png (1/2)")) << first->err();
  auto second = launch({"--fullscreen", "b.png", "--start-at", "3"});
  ASSERT_TRUE(second->wait_for_exit()) << "the second launch did not end";
  EXPECT_EQ(second->exit_code(), 0) << second->err();
  EXPECT_EQ(second->out(), "");
  EXPECT_EQ(second->err(),
            "Lumora Viewer: the running viewer takes only the paths of a later launch; these "
            "options were not passed on: --fullscreen --start-at 3\n");
  ASSERT_TRUE(first->wait_for_title("b.png (2/2)")) << first->err();

  auto plain = launch({"a.png"});
  ASSERT_TRUE(plain->wait_for_exit());
  EXPECT_EQ(plain->exit_code(), 0);
  EXPECT_EQ(plain->err(), "");
  ASSERT_TRUE(first->wait_for_title("a.png (1/2)")) << first->err();
}

// A handed-over FIFO is the one item, with the reason as its error; it is never opened, so the
// viewer takes the next launch as ever.
TEST_F(SingleInstanceWindowTest, AForwardedFifoIsTheOneItemAndNeverOpened) {
  ASSERT_EQ(::mkfifo((work_ / "pipe.png").c_str(), 0600), 0);
  auto first = launch({"a.png"});
  ASSERT_TRUE(first->wait_for_title("a.png (1/2)")) << first->err();
  expect_forwarded({"pipe.png"});
  ASSERT_TRUE(first->wait_for_title("pipe.png (1/1) - decode error"))
      << "title: \"" << first->title() << "\"\n"
      << first->err();
  EXPECT_TRUE(first->wait_until([&] {
    return first->err().find("Not a picture, video or archive: pipe.png") != std::string::npos;
  })) << first->err();
  expect_forwarded({"b.png"});
  ASSERT_TRUE(first->wait_for_title("b.png (2/2)")) << first->err();
}

}  // namespace
}  // namespace rk::app::testing
