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

// The viewer's own entry as the desktop's default for folders (an older viewer claimed them), no
// file manager on the bus: the folder's fallback, xdg-open, would open the folder in the viewer
// itself, whose view would jump to the folder's first picture. The viewer asks xdg-mime whom
// xdg-open would start, starts nothing, and says that it failed.
TEST_F(RevealWindowTest, TheFolderIsNeverHandedToTheViewerItself) {
  for (const char* name : {"-dash.png", "c.png", "d.png", "e.png"}) {
    make_picture(work_ / "pics" / name, 64, 48, {"#3050d0"});
  }
  const fs::path data = work_ / "data", config = work_ / "config";
  fs::create_directories(data / "applications");
  std::ofstream(data / "applications" / "LumoraViewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Lumora Viewer\nExec=" << LUMORA_BINARY
      << " %F\nTryExec=" << LUMORA_BINARY << "\nMimeType=image/png;inode/directory;\n";
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\ninode/directory=LumoraViewer.desktop\n";
  // xdg-open first on PATH: it notes its call, then does what the real one does.
  const fs::path bin = work_ / "bin", called = work_ / "xdg-open-called";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$*\" > '" << called.native()
                                  << "'\nexec /usr/bin/xdg-open \"$@\"\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::vector<std::pair<std::string, std::string>> env = {
      {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},  // no file manager on it
      {"XDG_DATA_HOME", data.native()},
      {"PATH", bin.native() + ":/usr/bin:/bin"}};
  const std::string asked =
      "XDG_DATA_HOME=" + quote(data.native()) + " XDG_CONFIG_HOME=" + quote(config.native()) +
      " xdg-mime query default inode/directory > " + quote((work_ / "default").native());
  ASSERT_TRUE(run_quietly(asked));
  std::ifstream default_of_folders(work_ / "default");
  ASSERT_EQ(std::string(std::istreambuf_iterator<char>(default_of_folders), {}),
            "LumoraViewer.desktop\n");

  Viewer viewer(display_.name(), work_, {"pics/a.png"}, env);
  ASSERT_TRUE(viewer.wait_for_title("a.png (2/6)")) << viewer.diagnosis() << "\n" << viewer.err();
  viewer.press("e");
  const std::string failure =
      "reveal: failed to open file manager for " + (work_ / "pics" / "a.png").native() + ": ";
  EXPECT_TRUE(viewer.wait_until([&] {
    return viewer.err().find(failure) != std::string::npos || fs::exists(called);
  })) << viewer.err();
  EXPECT_FALSE(fs::exists(called)) << "xdg-open was started for the folder";
  EXPECT_NE(viewer.err().find("LumoraViewer.desktop"), std::string::npos) << viewer.err();
  EXPECT_EQ(viewer.title(), "a.png (2/6)");
  viewer.press("Escape");
  EXPECT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0);
}

}  // namespace
}  // namespace rk::app::testing
