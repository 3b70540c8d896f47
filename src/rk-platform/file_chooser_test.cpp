// The file and folder choosers: the desktop portal's FileChooser as a fake service on a private
// message bus, and zenity as a program of the test's own on PATH that records its arguments.

#include "rk-platform/file_chooser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "rk-platform/linux_texts.h"
#include "rk-platform/test_processes.h"
#include "rk-platform/test_session_bus.h"
#include "support/scoped_env.h"

namespace rk::platform {
namespace {

namespace fs = std::filesystem;
using testing::FakeBusService;
using testing::PrivateSessionBus;
using testing::ScratchFolder;

// A file that does not exist also reads as an empty string, so this alone cannot tell "zenity was
// never run" from "run without arguments"; the portal test checks for the file itself.
std::string chooser_args(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<FileFilter> kFilters = {{"Images", {"*.jpg", "*.png"}}, {"All files", {"*"}}};

// PATH holds only the test's zenity (and the system's sh for it), which writes its arguments,
// one a line, to the file `args` and answers as `body` says.
class FakeZenity : public ::testing::Test {
 protected:
  // Can be called again within a test: the script is replaced, and its next run truncates the
  // argument file, so arguments() shows the latest run only. The exit status in `body` becomes the
  // script's own.
  void answer(const std::string& body) {
    const fs::path script = bin_ / "zenity";
    // The temporary stream is closed at the end of this statement, which matters because Linux
    // refuses to execute a file that is still open for writing. `for a` without a list walks the
    // script's arguments, and the quotes keep one with spaces on a single line.
    std::ofstream(script) << "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > \"$ARGS\"\n"
                          << body << "\n";
    ::chmod(script.c_str(), 0755);
  }
  std::string arguments() const { return chooser_args(bin_ / "args"); }

  // Must stay the first member: the initializers below build their paths from it, and members are
  // initialized in declaration order.
  ScratchFolder bin_{"chooser"};
  // The test's folder comes first, so its zenity is found before an installed one.
  std::string search_ = bin_.path().native() + ":/usr/bin:/bin";
  rk::testing::ScopedEnv path_{"PATH", search_.c_str()};
  rk::testing::ScopedEnv args_{"ARGS", (bin_ / "args").c_str()};
  // No session bus: the portal never answers, so zenity is asked.
  DesktopChooserOptions options_{.bus_address = "unix:path=" + (bin_ / "no-bus").native()};
};

TEST_F(FakeZenity, FilesAreChosenWithTheFiltersFromTheStartFolder) {
  // The single quotes keep the shell from expanding $(x). The names contain a space and a '|',
  // zenity's usual separator, so the result is right only if the output is split at newlines
  // alone.
  answer("printf '/srv/my pictures/$(x).jpg\\n/srv/b|c.png\\n'; exit 0");
  const auto picked = desktop_file_chooser(options_)->choose(
      {.folder = false, .start_folder = "/home/u/a b", .filters = kFilters});
  ASSERT_TRUE(picked.has_value()) << picked.error().text();
  EXPECT_EQ(*picked, (std::vector<fs::path>{"/srv/my pictures/$(x).jpg", "/srv/b|c.png"}));
  // The separator argument is itself a newline, which is why a blank line follows "--separator="
  // in the record. The start folder gains a trailing slash, so that it names a folder to open and
  // not a file to preselect.
  EXPECT_EQ(arguments(),
            "--file-selection\n--multiple\n--separator=\n\n--file-filter=Images | *.jpg *.png\n"
            "--file-filter=All files | *\n--filename=/home/u/a b/\n");
}

TEST_F(FakeZenity, AFolderIsChosenAndACancelChoosesNothing) {
  answer("printf '/srv/album\\n'; exit 0");
  const auto folder =
      zenity_choose({.folder = true, .start_folder = "/tmp", .filters = kFilters}, options_);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, std::vector<fs::path>{"/srv/album"});
  EXPECT_EQ(arguments(), "--file-selection\n--directory\n--filename=/tmp/\n") << "no filters";

  // Status 1 is zenity's answer for a cancelled dialog. It counts as success with an empty list,
  // so callers must check for emptiness as well as for an error.
  answer("exit 1");
  const auto cancelled =
      zenity_choose({.folder = true, .start_folder = {}, .filters = {}}, options_);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->empty());
  EXPECT_EQ(arguments(), "--file-selection\n--directory\n") << "no start folder";

  // A status other than 0 and 1 is a failure, kept apart from a cancel.
  answer("exit 5");
  EXPECT_FALSE(
      zenity_choose({.folder = false, .start_folder = {}, .filters = {}}, options_).has_value());
}

TEST(NoChooser, WithoutPortalOrZenityTheErrorSaysWhatToInstall) {
  ScratchFolder empty("chooser-none");
  // Replaces the whole search path with an empty folder, so a zenity installed on the machine
  // cannot be found either.
  rk::testing::ScopedEnv search("PATH", empty.path().c_str());
  DesktopChooserOptions options{.bus_address = "unix:path=" + (empty / "no-bus").native()};
  const auto picked =
      desktop_file_chooser(options)->choose({.folder = true, .start_folder = {}, .filters = {}});
  ASSERT_FALSE(picked.has_value());
  EXPECT_EQ(picked.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(picked.error().text(), texts::kNoFileChooser);
}

// What the fake portal was asked.
struct OpenFileCall {
  std::string title;
  // Both flags keep false when the caller leaves the option out, so a false here means "absent or
  // false".
  bool directory = false;
  bool multiple = false;
  // The raw bytes as sent, including the terminating NUL.
  std::string current_folder;
  std::vector<std::string> filter_names;
};

// A FileChooser portal that answers every OpenFile at once with `response` and `uris`, the
// Response signal sent on the request object named by the caller's handle token.
FakeBusService fake_portal(const std::string& address, Sender<OpenFileCall> calls,
                           std::uint32_t response, std::vector<std::string> uris) {
  return FakeBusService(address, "org.freedesktop.portal.Desktop",
                        "/org/freedesktop/portal/desktop",
                        [calls, response, uris](sd_bus_message* call) mutable {
                          if (!sd_bus_message_is_method_call(
                                  call, "org.freedesktop.portal.FileChooser", "OpenFile")) {
                            // By sd-bus convention 0 leaves a message unhandled for others, while
                            // the 1 at the end marks the call as dealt with.
                            return 0;
                          }
                          OpenFileCall seen;
                          const char *parent = nullptr, *title = nullptr;
                          sd_bus_message_read(call, "ss", &parent, &title);
                          seen.title = title;
                          std::string token;
                          sd_bus_message_enter_container(call, 'a', "{sv}");
                          // Entering returns 0 at the end of the array and a negative value on
                          // error, so either ends the loop. Each pass must consume its entry's
                          // value completely, or the exit at the bottom fails.
                          while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
                            const char* key = nullptr;
                            sd_bus_message_read(call, "s", &key);
                            const std::string name = key;
                            // sd-bus stores a "b" through an int pointer, so a bool's address must
                            // not be passed here.
                            int flag = 0;
                            if (name == "handle_token") {
                              const char* value = nullptr;
                              sd_bus_message_read(call, "v", "s", &value);
                              token = value;
                            } else if (name == "directory" || name == "multiple") {
                              sd_bus_message_read(call, "v", "b", &flag);
                              (name == "directory" ? seen.directory : seen.multiple) = flag != 0;
                            } else if (name == "current_folder") {
                              const void* bytes = nullptr;
                              std::size_t size = 0;
                              sd_bus_message_enter_container(call, 'v', "ay");
                              sd_bus_message_read_array(call, 'y', &bytes, &size);
                              // The array pointer refers to memory inside the message, so the
                              // bytes are copied while the call is still alive.
                              seen.current_folder.assign(static_cast<const char*>(bytes), size);
                              sd_bus_message_exit_container(call);
                            } else if (name == "filters") {
                              sd_bus_message_enter_container(call, 'v', "a(sa(us))");
                              sd_bus_message_enter_container(call, 'a', "(sa(us))");
                              while (sd_bus_message_enter_container(call, 'r', "sa(us)") > 0) {
                                const char* filter = nullptr;
                                sd_bus_message_read(call, "s", &filter);
                                seen.filter_names.emplace_back(filter);
                                // Only the name is recorded, but the patterns must still be passed
                                // over before the struct can be left.
                                sd_bus_message_skip(call, "a(us)");
                                sd_bus_message_exit_container(call);
                              }
                              sd_bus_message_exit_container(call);
                              sd_bus_message_exit_container(call);
                            } else {
                              // Passes over options the test does not look at, so that the next
                              // entry is read from the right place.
                              sd_bus_message_skip(call, "v");
                            }
                            sd_bus_message_exit_container(call);
                          }
                          // Builds the request path as the portal interface defines it: the
                          // caller's unique name without its colon and with dots as underscores. A
                          // sender ":1.42" with token "t" gives ".../request/1_42/t". The caller
                          // can work out the same path beforehand and listen there before it
                          // calls.
                          std::string sender = sd_bus_message_get_sender(call) + 1;
                          for (char& c : sender) {
                            if (c == '.') c = '_';
                          }
                          const std::string handle =
                              "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
                          // Sent before the reply, so the record is already in the channel when
                          // the chooser returns and the tests can use try_recv without waiting.
                          calls.send(std::move(seen));
                          sd_bus_reply_method_return(call, "o", handle.c_str());
                          sd_bus* bus = sd_bus_message_get_bus(call);
                          sd_bus_message* signal = nullptr;
                          sd_bus_message_new_signal(bus, &signal, handle.c_str(),
                                                    "org.freedesktop.portal.Request", "Response");
                          // The Response body is "ua{sv}": the response code, then the results,
                          // here with the single entry "uris" holding a string array.
                          sd_bus_message_append(signal, "u", response);
                          sd_bus_message_open_container(signal, 'a', "{sv}");
                          sd_bus_message_open_container(signal, 'e', "sv");
                          sd_bus_message_append(signal, "s", "uris");
                          sd_bus_message_open_container(signal, 'v', "as");
                          sd_bus_message_open_container(signal, 'a', "s");
                          for (const std::string& uri : uris)
                            sd_bus_message_append(signal, "s", uri.c_str());
                          // Closes from the inside out: string array, variant, dictionary entry,
                          // dictionary.
                          sd_bus_message_close_container(signal);
                          sd_bus_message_close_container(signal);
                          sd_bus_message_close_container(signal);
                          sd_bus_message_close_container(signal);
                          sd_bus_send(bus, signal, nullptr);
                          // Sending does not take over this function's reference, so it is dropped
                          // here.
                          sd_bus_message_unref(signal);
                          return 1;
                        });
}

// Runs the chooser against a live private bus, with a zenity still on PATH that fails if it is
// asked. A wrong fallback therefore shows up as an error or as a recorded argument file.
class Portal : public FakeZenity {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so machines without
    // dbus-daemon report a skip and not a failure.
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon did not start";
    options_.bus_address = bus_.address();
    answer("echo zenity was asked >&2; exit 3");
  }
  // Declared before the bus, which is given this folder's path and is destroyed first.
  ScratchFolder scratch_{"portal"};
  PrivateSessionBus bus_{scratch_.path()};
};

TEST_F(Portal, ThePortalsChoiceIsTakenAndZenityIsNotAsked) {
  auto [sender, receiver] = Channel<OpenFileCall>::unbounded();
  // Response 0 means the user chose. The escapes %20 and %24 must come back as a space and '$',
  // and the https entry must be dropped because it is no local path.
  auto portal = fake_portal(
      bus_.address(), sender, 0,
      {"file:///srv/my%20pictures/a%24.jpg", "https://example.com/x.jpg", "file:///srv/b.png"});
  ASSERT_TRUE(portal.ready());
  const auto picked = desktop_file_chooser(options_)->choose(
      {.folder = false, .start_folder = "/home/u/a b", .filters = kFilters});
  ASSERT_TRUE(picked.has_value()) << picked.error().text();
  EXPECT_EQ(*picked, (std::vector<fs::path>{"/srv/my pictures/a$.jpg", "/srv/b.png"}))
      << "only files of this machine";
  const auto call = receiver.try_recv();
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->title, "Open");
  EXPECT_TRUE(call->multiple);
  EXPECT_FALSE(call->directory);
  // The portal takes the folder as a NUL-terminated byte array, so the 11 characters of the path
  // arrive as 12 bytes.
  EXPECT_EQ(call->current_folder, std::string("/home/u/a b", 11) + '\0');
  EXPECT_EQ(call->filter_names, (std::vector<std::string>{"Images", "All files"}));
  EXPECT_FALSE(fs::exists(bin_ / "args")) << "zenity was not started";
}

TEST_F(Portal, ACancelledPortalChoiceChoosesNothing) {
  auto [sender, receiver] = Channel<OpenFileCall>::unbounded();
  // Response 1 is the portal's cancel. It must end the choice with an empty list: falling back to
  // zenity would open a second dialog after the user declined the first.
  auto portal = fake_portal(bus_.address(), sender, 1, {});
  ASSERT_TRUE(portal.ready());
  const auto picked = desktop_file_chooser(options_)->choose(
      {.folder = true, .start_folder = "/srv", .filters = {}});
  ASSERT_TRUE(picked.has_value());
  EXPECT_TRUE(picked->empty());
  const auto call = receiver.try_recv();
  ASSERT_TRUE(call.has_value());
  EXPECT_TRUE(call->directory);
  EXPECT_FALSE(call->multiple);
  EXPECT_EQ(call->title, "Select Folder");
}

}  // namespace
}  // namespace rk::platform
