// Runs the built lumora executable the way a user does and checks its output and exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rk-cli/command.h"
#include "rk-cli/help_text.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

class LumoraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rk-lumora-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    // A runtime folder of the test's own: no running viewer takes this one's launch.
    std::string runtime = "/tmp/rk-rt-XXXXXX";
    ASSERT_TRUE(::mkdtemp(runtime.data()));
    runtime_ = runtime;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fs::remove_all(runtime_);
  }

  // Runs lumora with args in the test's folder, with its own preference, data and runtime
  // folders, no colour and no display.
  Outcome run(const std::vector<std::string>& args) {
    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    EXPECT_EQ(::pipe(err_pipe), 0);
    const std::string config = (dir_ / "config").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out_pipe[1], STDOUT_FILENO);
      ::dup2(err_pipe[1], STDERR_FILENO);
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
      ::unsetenv("CLICOLOR_FORCE");
      // No display server: nothing here opens a window (launch_error_window_test.cpp looks at
      // the message box that a launch error shows when nobody reads stderr).
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      std::vector<char*> argv = {const_cast<char*>(LUMORA_BINARY)};
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(LUMORA_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    Outcome result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    // Read until the program closes both pipes, however long a loaded machine makes it take (a
    // program that hangs is CTest's timeout to catch).
    while (open_pipes > 0 && ::poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open_pipes;
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  fs::path dir_;
  fs::path runtime_;
};

TEST_F(LumoraTest, HelpPrintsTheFullPageAndEndsWithZero) {
  rk::cli::Command command = rk::cli::cli_command();
  command.about = rk::cli::cli_about();
  const std::string expected = rk::cli::render_help(command, 100).plain();
  for (const char* flag : {"--help", "-h"}) {
    const Outcome result = run({flag});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
  }
  const Outcome result = run({"--help"});
  EXPECT_TRUE(
      result.out.starts_with("Lumora Viewer \xE2\x80\x94 an ultra-fast image and video viewer\n\n"
                             "Usage: lumora [OPTIONS] [PATH]...\n"));
  EXPECT_TRUE(result.out.ends_with("  lumora ~/Photos --reverse --start-at 100\n"));
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);  // no colour into a pipe
}

TEST_F(LumoraTest, VersionIsOneLine) {
  const Outcome result = run({"-V"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "Lumora Viewer 0.3.1 (50775079)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(run({"x", "--version"}).out, "Lumora Viewer 0.3.1 (50775079)\n");
}

TEST_F(LumoraTest, BadDurationEndsWithTwo) {
  const Outcome result = run({"--slideshow=5ms", "x"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "error: invalid value '5ms' for '--slideshow[=<SECS>]': not a duration: '5ms' "
            "(seconds, or a unit: 3s, 0.5m)\n\nFor more information, try '--help'.\n");
}

TEST_F(LumoraTest, MistypedScaleSuggestsTheWord) {
  const Outcome result = run({"--scale", "fil"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "error: invalid value 'fil' for '--scale <fit|fill|original>'\n"
            "  [possible values: fit, fill, original]\n\n"
            "  tip: a similar value exists: 'fill'\n\n"
            "For more information, try '--help'.\n");
}

TEST_F(LumoraTest, MissingLaunchPathEndsWithTwo) {
  const Outcome result = run({"/no/such/path"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Lumora Viewer: no such file or folder: /no/such/path\n");
  // A separate value after --slideshow is a path, and here there is no file "5".
  EXPECT_EQ(run({"--slideshow", "5"}).err, "Lumora Viewer: no such file or folder: 5\n");
  // The hidden open path is checked after the positional ones.
  fs::create_directory(dir_ / "a");
  EXPECT_EQ(run({"a", "--rk-open", "gone.jpg"}).err,
            "Lumora Viewer: no such file or folder: gone.jpg\n");
}

// The installer's hooks: the desktop entry and its icon in the test's own data folder.
class DesktopHookTest : public LumoraTest {
 protected:
  fs::path entry() const { return dir_ / "data" / "applications" / "LumoraViewer.desktop"; }
  fs::path icon() const {
    return dir_ / "data" / "icons" / "hicolor" / "scalable" / "apps" / "LumoraViewer.svg";
  }
  static std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(DesktopHookTest, InstallWritesAValidEntryForEveryTypeAndTwiceTheSameFiles) {
  const Outcome installed = run({"--hook-install"});
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  // One line names what was written.
  EXPECT_TRUE(installed.out.starts_with("Lumora Viewer: installed the desktop entry " +
                                        entry().string() + " for "))
      << installed.out;
  EXPECT_TRUE(installed.out.ends_with(" file types, and its icon " + icon().string() + "\n"))
      << installed.out;
  EXPECT_EQ(installed.err, "");
  const std::string validate = "desktop-file-validate '" + entry().string() + "' 2>&1";
  EXPECT_EQ(std::system(validate.c_str()), 0) << text_of(entry());
  const std::string text = text_of(entry());
  EXPECT_NE(text.find("Exec=" + fs::canonical(LUMORA_BINARY).string() + " %F"), std::string::npos)
      << text;
  for (const char* type : {"image/jpeg;", "image/jxl;", "application/zip;",
                           "application/x-7z-compressed;", "video/x-matroska;", "video/3gpp2;"}) {
    EXPECT_NE(text.find(type), std::string::npos) << type << "\n" << text;
  }
  // Folders belong to the file manager: "Show in file manager" would open the viewer otherwise.
  EXPECT_EQ(text.find("inode/directory"), std::string::npos) << text;
  const std::string icon_text = text_of(icon());
  EXPECT_TRUE(icon_text.starts_with("<svg")) << icon_text;
  // Installing offers the viewer; it makes it the default for nothing, folders least of all.
  EXPECT_FALSE(fs::exists(dir_ / "config" / "mimeapps.list"));

  // The update hook, followed by what an installer may add, writes the same bytes again.
  const Outcome updated = run({"--hook-updated", "0.3.2"});
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_EQ(updated.out, installed.out);
  EXPECT_EQ(text_of(entry()), text);
  EXPECT_EQ(text_of(icon()), icon_text);
}

// An older viewer listed folders in its entry and its "Set default…" made it their default;
// the update hook takes both claims back, wherever the desktop keeps them, and leaves the file
// types the user gave it, and other programs, alone.
TEST_F(DesktopHookTest, UpdatingTakesBackAnOlderViewersClaimOnFolders) {
  const fs::path apps = dir_ / "data" / "applications";
  fs::create_directories(apps);
  std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=Lumora Viewer\nExec="
                         << LUMORA_BINARY << " %F\nMimeType=image/png;inode/directory;\n";
  // A file manager: it exists, so xdg-mime may name it.
  std::ofstream(apps / "files.desktop")
      << "[Desktop Entry]\nType=Application\nName=Files\nExec=true %U\n"
         "MimeType=inode/directory;\n";
  std::ofstream(dir_ / "config" / "mimeapps.list")
      << "[Default Applications]\nimage/png=LumoraViewer.desktop\n"
         "inode/directory=LumoraViewer.desktop\n"
         "[Added Associations]\ninode/directory=LumoraViewer.desktop;files.desktop;\n";
  // The cache update-desktop-database made of the older entry.
  std::ofstream(apps / "mimeinfo.cache") << "[MIME Cache]\nimage/png=LumoraViewer.desktop;\n"
                                            "inode/directory=LumoraViewer.desktop;files.desktop;\n";
  const auto default_for = [&](const std::string& type) {
    const std::string command = "XDG_DATA_HOME='" + (dir_ / "data").string() +
                                "' XDG_CONFIG_HOME='" + (dir_ / "config").string() +
                                "' xdg-mime query default " + type + " > '" +
                                (dir_ / "default").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return text_of(dir_ / "default");
  };
  ASSERT_EQ(default_for("inode/directory"), "LumoraViewer.desktop\n");

  const Outcome updated = run({"--hook-updated"});
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  EXPECT_EQ(updated.err, "");
  EXPECT_EQ(text_of(entry()).find("inode/directory"), std::string::npos) << text_of(entry());
  EXPECT_EQ(default_for("inode/directory"), "files.desktop\n")
      << text_of(dir_ / "config" / "mimeapps.list") << text_of(apps / "mimeinfo.cache");
  EXPECT_EQ(default_for("image/png"), "LumoraViewer.desktop\n");
  EXPECT_EQ(text_of(dir_ / "config" / "mimeapps.list"),
            "[Default Applications]\nimage/png=LumoraViewer.desktop\n"
            "[Added Associations]\ninode/directory=files.desktop;\n");
  EXPECT_EQ(text_of(apps / "mimeinfo.cache"),
            "[MIME Cache]\nimage/png=LumoraViewer.desktop;\ninode/directory=files.desktop;\n");
}

TEST_F(DesktopHookTest, UninstallRemovesOnlyOurEntryAndSaysWhat) {
  ASSERT_EQ(run({"--hook-install"}).exit_code, 0);
  const fs::path other = dir_ / "data" / "applications" / "other.desktop";
  std::ofstream(other) << "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
  const fs::path mimeapps = dir_ / "config" / "mimeapps.list";
  std::ofstream(mimeapps)
      << "[Default Applications]\nimage/png=LumoraViewer.desktop;\n"
         "image/gif=other.desktop;\n"
         "[Added Associations]\nimage/png=other.desktop;LumoraViewer.desktop;\n";
  const Outcome removed = run({"--hook-uninstall"});
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.out, "Lumora Viewer: removed the desktop entry " + entry().string() +
                             ", the icon " + icon().string() + " and 2 file association(s) from " +
                             mimeapps.string() + "\n");
  EXPECT_EQ(removed.err, "");
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(fs::exists(icon()));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(text_of(mimeapps),
            "[Default Applications]\nimage/gif=other.desktop;\n"
            "[Added Associations]\nimage/png=other.desktop;\n");
  // The obsolete hook does nothing, and removing twice is no error.
  const Outcome obsolete = run({"--hook-obsolete"});
  EXPECT_EQ(obsolete.exit_code, 0);
  EXPECT_EQ(obsolete.out, "Lumora Viewer: nothing to do for --hook-obsolete\n");
  const Outcome again = run({"--hook-uninstall"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out,
            "Lumora Viewer: nothing to remove: no desktop entry, icon or file association of the "
            "viewer was found\n");
  EXPECT_TRUE(fs::exists(other));
}

// A hook word is a hook only as the first argument, spelt as the installer spells it: anywhere
// else it is the command line's (a path after "--", or an unknown option), and the desktop is
// left as it is.
TEST_F(DesktopHookTest, AHookWordAnywhereElseIsNoHook) {
  ASSERT_EQ(run({"--hook-install"}).exit_code, 0);
  const fs::path mimeapps = dir_ / "config" / "mimeapps.list";
  std::ofstream(mimeapps) << "[Default Applications]\nimage/png=LumoraViewer.desktop;\n";
  const std::string entry_text = text_of(entry());
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--", "--HOOK-UNINSTALL"}, "Lumora Viewer: no such file or folder: --HOOK-UNINSTALL\n"},
      {{"--", "--hook-uninstall"}, "Lumora Viewer: no such file or folder: --hook-uninstall\n"},
      {{"--HOOK-UNINSTALL"}, "error: unexpected argument '--HOOK-UNINSTALL' found"},
      {{"--Hook-Install"}, "error: unexpected argument '--Hook-Install' found"},
      {{"a.png", "--hook-uninstall"}, "error: unexpected argument '--hook-uninstall' found"},
      {{"--fullscreen", "--hook-updated"}, "error: unexpected argument '--hook-updated' found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome result = run(c.args);
    EXPECT_EQ(result.exit_code, 2) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    EXPECT_EQ(text_of(entry()), entry_text);
    EXPECT_TRUE(fs::exists(icon()));
    EXPECT_EQ(text_of(mimeapps), "[Default Applications]\nimage/png=LumoraViewer.desktop;\n");
  }
}

TEST_F(DesktopHookTest, AFailedRegistrationEndsWithOneAndLeavesNoFileBehind) {
  // The applications folder cannot be made: a file stands in its place.
  fs::create_directories(dir_ / "data");
  std::ofstream(dir_ / "data" / "applications") << "not a folder";
  const Outcome failed = run({"--hook-install"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_TRUE(failed.err.starts_with("Lumora Viewer: file-association registration failed: "))
      << failed.err;
  EXPECT_EQ(failed.err.find('\n'), failed.err.size() - 1) << failed.err;
  EXPECT_FALSE(fs::exists(icon()));
  // No file but the one that was there (empty folders made on the way may stay).
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "data")) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  EXPECT_EQ(files, std::vector<fs::path>{dir_ / "data" / "applications"});
}

}  // namespace
