// "Show in file manager" in the real lumora executable, with a stand-in file manager on a message
// bus of the test's own that keeps the viewer's call waiting, as one being started (or hung)
// does: the window answers keys meanwhile, and once the file manager refuses and no program
// opens the folder either, the failure is the viewer's line on stderr.
#include <gtest/gtest.h>

#include <fstream>

#include "rk-app/shell/viewer_test_support.h"
#include "rk-platform/test_session_bus.h"

namespace rk::app::testing {
namespace {

using platform::testing::FakeBusService;
using platform::testing::HeldCalls;
using platform::testing::PrivateSessionBus;

class RevealWindowTest : public ViewerWindowFixture {
 protected:
  RevealWindowTest() : ViewerWindowFixture("rk-reveal") {}
  void SetUp() override {
    ViewerWindowFixture::SetUp();
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    make_picture(work_ / "pics" / "a.png", 320, 240, {"#d04040"});
    make_picture(work_ / "pics" / "b.png", 320, 240, {"#40a040"});
    // "Show in file manager" has no key of its own by default: E here.
    fs::create_directories(work_ / "config" / "LumoraViewer");
    std::ofstream(work_ / "config" / "LumoraViewer" / "keymap.toml")
        << "[keys]\nreveal = [\"E\"]\n";
    fs::create_directories(work_ / "no-programs");
  }

  platform::testing::ScratchFolder scratch_{"reveal-window-bus"};
  PrivateSessionBus bus_{scratch_.path()};
};

TEST_F(RevealWindowTest, AFileManagerThatKeepsTheCallWaitingHoldsUpNothing) {
  auto held = std::make_shared<HeldCalls>();
  FakeBusService manager(bus_.address(), "org.freedesktop.FileManager1",
                         "/org/freedesktop/FileManager1",
                         [held](sd_bus_message* call) { return held->keep(call) ? 1 : 0; });
  ASSERT_TRUE(manager.ready());
  // No xdg-open to open the folder with, once the file manager has refused.
  Viewer viewer(
      display_.name(), work_, {"pics/a.png", "pics/b.png"},
      {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}, {"PATH", (work_ / "no-programs").native()}});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.diagnosis() << "\n" << viewer.err();

  viewer.press("e");
  held->wait_for(1);  // the file manager was asked, and keeps the viewer waiting
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/2)")) << viewer.diagnosis() << "\n" << viewer.err();
  // What the viewer wrote up to the step, read in full.
  viewer.wait_until([pumped = false]() mutable { return std::exchange(pumped, true); });
  EXPECT_EQ(viewer.err().find("reveal:"), std::string::npos)
      << "the reveal ended before the step:\n"
      << viewer.err();

  manager.on_service_thread([&](sd_bus*) {
    held->release([](sd_bus_message* call) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_FAILED, "busy");
    });
  });
  const std::string failure =
      "reveal: failed to open file manager for " + (work_ / "pics" / "a.png").native() + ": ";
  EXPECT_TRUE(viewer.wait_until([&] { return viewer.err().find(failure) != std::string::npos; }))
      << viewer.err();
  viewer.press("Escape");
  EXPECT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

}  // namespace
}  // namespace rk::app::testing
