#include "rk-platform/file_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "rk-platform/file_uri.h"
#include "rk-platform/test_session_bus.h"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;
using testing::FakeBusService;
using testing::PrivateSessionBus;
using testing::ScratchFolder;

struct ShowItemsCall {
  std::vector<std::string> uris;
  std::string startup_id;
};

// An org.freedesktop.FileManager1 that records its ShowItems calls, or refuses them.
FakeBusService fake_file_manager(const std::string& address, Sender<ShowItemsCall> calls,
                                 bool refuse = false) {
  return FakeBusService(
      address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      [calls, refuse](sd_bus_message* call) mutable {
        if (!sd_bus_message_is_method_call(call, "org.freedesktop.FileManager1", "ShowItems")) {
          return 0;
        }
        if (refuse) {
          return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_FAILED, "busy");
        }
        ShowItemsCall got;
        char** uris = nullptr;
        const char* startup = nullptr;
        sd_bus_message_read_strv(call, &uris);
        sd_bus_message_read(call, "s", &startup);
        for (char** uri = uris; uri && *uri; ++uri) {
          got.uris.emplace_back(*uri);
          std::free(*uri);
        }
        std::free(uris);
        got.startup_id = startup ? startup : "";
        calls.send(std::move(got));
        return sd_bus_reply_method_return(call, "");
      });
}

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon did not start";
    options_.bus_address = bus_.address();
    // The fallback opener: records its arguments into a FIFO that the test reads.
    fifo_ = scratch_ / "opened";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    const fs::path script = scratch_ / "opener";
    std::ofstream(script) << "#!/bin/sh\nout=$1; shift\nfor a; do printf '[%s]' \"$a\"; done > "
                             "\"$out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    options_.folder_opener = {script.native(), fifo_.native()};
    // The opener's choice for folders is not this viewer, whatever the machine's user has set.
    options_.folder_handler_query = {"true"};
  }
  // What the opener was given (waits for it to write).
  std::string opened() const {
    std::ifstream in(fifo_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScratchFolder scratch_{"reveal"};
  PrivateSessionBus bus_{scratch_.path()};
  RevealOptions options_;
  fs::path fifo_;
};

TEST_F(FileManagerTest, FileManagerShowsTheFileAsAUri) {
  auto calls = Channel<ShowItemsCall>::unbounded();
  FakeBusService manager = fake_file_manager(bus_.address(), calls.sender);
  ASSERT_TRUE(manager.ready());
  const fs::path file = scratch_ / "it's a \"b\" $(x) \xC3\xA9.jpg";
  EXPECT_EQ(reveal_in_file_manager(file, options_), RevealRoute::FileManager);
  auto call = calls.receiver.recv();
  ASSERT_TRUE(call);
  EXPECT_EQ(call->uris, std::vector<std::string>{file_uri(file)});
  EXPECT_EQ(call->startup_id, "");
}

TEST_F(FileManagerTest, WithoutAFileManagerTheFolderIsOpenedAsOneArgument) {
  const fs::path folder = scratch_ / "a b; $(touch pwned) 'c'";
  fs::create_directories(folder);
  EXPECT_EQ(reveal_in_file_manager(folder / "x.jpg", options_), RevealRoute::FolderOpened);
  EXPECT_EQ(opened(), "[" + folder.native() + "]");
  EXPECT_FALSE(fs::exists(scratch_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(FileManagerTest, RefusingFileManagerFallsBackToTheFolder) {
  auto calls = Channel<ShowItemsCall>::unbounded();
  FakeBusService manager = fake_file_manager(bus_.address(), calls.sender, true);
  ASSERT_TRUE(manager.ready());
  EXPECT_EQ(reveal_in_file_manager(scratch_ / "x.jpg", options_), RevealRoute::FolderOpened);
  EXPECT_EQ(opened(), "[" + scratch_.path().native() + "]");
}

// A file manager that keeps its callers waiting (one still starting, or hung).
FakeBusService waiting_file_manager(const std::string& address,
                                    const std::shared_ptr<testing::HeldCalls>& held) {
  return FakeBusService(address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                        [held](sd_bus_message* call) { return held->keep(call) ? 1 : 0; });
}

TEST_F(FileManagerTest, AFileManagerThatNeverAnswersGivesWayToTheFolderAfterTheTimeout) {
  auto held = std::make_shared<testing::HeldCalls>();
  FakeBusService manager = waiting_file_manager(bus_.address(), held);
  ASSERT_TRUE(manager.ready());
  options_.call_timeout = std::chrono::milliseconds(200);
  EXPECT_EQ(reveal_in_file_manager(scratch_ / "x.jpg", options_), RevealRoute::FolderOpened);
  EXPECT_EQ(opened(), "[" + scratch_.path().native() + "]");
}

// The caller's stop flag ends the wait for the file manager, and nothing is opened then.
TEST_F(FileManagerTest, AStoppedRevealEndsItsWaitAndOpensNothing) {
  auto held = std::make_shared<testing::HeldCalls>();
  FakeBusService manager = waiting_file_manager(bus_.address(), held);
  ASSERT_TRUE(manager.ready());
  options_.call_timeout = std::chrono::hours(1);
  // An opener that cannot start: had the folder been handed to it, its error would be the answer.
  options_.folder_opener = {(scratch_ / "no-such-opener").native()};
  std::atomic<bool> stop{false};
  auto outcome = Channel<std::expected<RevealRoute, IoError>>::unbounded();
  Thread caller = spawn_thread({"rk-test-reveal"}, [&, tx = outcome.sender]() mutable {
    tx.send(reveal_in_file_manager(scratch_ / "x.jpg", options_, stop));
  });
  held->wait_for(1);
  stop.store(true);
  auto shown = outcome.receiver.recv();
  caller.join();
  ASSERT_TRUE(shown);
  ASSERT_FALSE(*shown);
  EXPECT_EQ(shown->error().text(), "ShowItems: cancelled");
}

// Without a file manager the folder goes to the opener, unless the desktop entry the opener
// starts for folders is this viewer's own: the folder would then open in the viewer.
TEST_F(FileManagerTest, TheFolderIsNeverHandedToAnOpenerThatStartsThisViewer) {
  const struct {
    const char* query;  // the stand-in xdg-mime query's script
    bool opened;
  } cases[] = {
      {"echo LumoraViewer.desktop", false},
      {"echo org.gnome.Nautilus.desktop", true},
      {"echo LumoraViewer.desktop.old", true},
      {"echo", true},                            // no default for folders
      {"echo LumoraViewer.desktop; exit 3", true},  // no answer: the opener is run as before
  };
  const fs::path query = scratch_ / "query";
  for (const auto& c : cases) {
    std::ofstream(query) << "#!/bin/sh\n" << c.query << "\n";
    fs::permissions(query, fs::perms::owner_all);
    options_.folder_handler_query = {query.native()};
    auto shown = reveal_in_file_manager(scratch_ / "x.jpg", options_);
    if (c.opened) {
      EXPECT_EQ(shown, RevealRoute::FolderOpened) << c.query;
      EXPECT_EQ(opened(), "[" + scratch_.path().native() + "]") << c.query;
    } else {
      ASSERT_FALSE(shown) << c.query;
      EXPECT_NE(shown.error().text().find(
                    "which would open it in Lumora Viewer itself (LumoraViewer.desktop is the "
                    "default for inode/directory)"),
                std::string::npos)
          << shown.error().text();
    }
  }
  // The query's program missing: the opener is run as before.
  options_.folder_handler_query = {(scratch_ / "no-such-query").native()};
  EXPECT_EQ(reveal_in_file_manager(scratch_ / "x.jpg", options_), RevealRoute::FolderOpened);
  EXPECT_EQ(opened(), "[" + scratch_.path().native() + "]");
}

TEST_F(FileManagerTest, NoRouteGivesTheOpenersError) {
  options_.folder_opener = {(scratch_ / "no-such-opener").native()};
  auto shown = reveal_in_file_manager(scratch_ / "x.jpg", options_);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().kind(), IoErrorKind::NotFound);
  EXPECT_NE(shown.error().text().find("no-such-opener"), std::string::npos);
}

}  // namespace
}  // namespace rk::platform
