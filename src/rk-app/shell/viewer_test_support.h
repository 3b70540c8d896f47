#pragma once
// Test-only: the real lumora executable on a display server of its own. Each test starts a
// private Xvfb (so its keys reach only its viewer, and killing the server harms no other test),
// runs the program there with its own preference folder, and watches what a user would see: the
// window's title and pixels, the program's output and its exit code. Input goes through xdotool.
//
// Nothing sleeps on a guess: every wait polls an observable state (the window, the output, the
// process) until it holds or a generous deadline passes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "rk-decode/png_encoder.h"
#include "rk-platform/files.h"
#include "rk-platform/window_capture.h"
#include "rk-platform/window_drop.h"

namespace rk::app::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: the machine may be loaded by other work, and a sanitizer build starts slowly.
inline constexpr std::chrono::seconds kPatience{90};

inline std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool run_quietly(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// A file of `width` x `height` in one colour, or in the colours of a 2 x 2 grid, made by
// ImageMagick.
inline void make_picture(const fs::path& file, int width, int height,
                         const std::vector<std::string>& quadrant_colours) {
  std::string command;
  if (quadrant_colours.size() == 1) {
    command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:'" +
              quadrant_colours[0] + "' " + quote(file.string());
  } else {
    const std::string half = std::to_string(width / 2) + "x" + std::to_string(height / 2);
    command = "convert \\( -size " + half + " xc:'" + quadrant_colours[0] + "' -size " + half +
              " xc:'" + quadrant_colours[1] + "' +append \\) \\( -size " + half + " xc:'" +
              quadrant_colours[2] + "' -size " + half + " xc:'" + quadrant_colours[3] +
              "' +append \\) -append " + quote(file.string());
  }
  ASSERT_TRUE(run_quietly(command)) << command;
}

// A display server for one test.
class PrivateDisplay {
 public:
  PrivateDisplay(int width = 1280, int height = 1024) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateDisplay() { stop(); }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":N", empty when the server did not start.
  const std::string& name() const { return name_; }

  // Ends the server at once, as a crash of the display would.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A fresh runtime folder (XDG_RUNTIME_DIR) for viewers of one test: short enough for the
// single-instance socket's name, so viewers of other tests never meet this one's.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    std::string pattern = "/tmp/rk-rt-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~RuntimeFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Where a viewer's standard error goes: the test's pipe (read into err()), a file, /dev/null or
// nowhere at all (closed), as a script or the desktop may start it.
struct ErrorOutput {
  enum class Kind { Pipe, File, Null, Closed };
  Kind kind = Kind::Pipe;
  fs::path file;  // Kind::File
};

// The viewer running on a private display, with a runtime folder of its own unless env names one.
class Viewer {
 public:
  Viewer(const std::string& display, const fs::path& work, const std::vector<std::string>& args,
         const std::vector<std::pair<std::string, std::string>>& env = {},
         const ErrorOutput& error_output = {})
      : display_(display) {
    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    EXPECT_EQ(::pipe(err_pipe), 0);
    const std::string config = (work / "config").string();
    fs::create_directories(config);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Started as the desktop starts it: no terminal on any of its streams.
      const int nothing = ::open("/dev/null", O_RDONLY);
      ::dup2(nothing, STDIN_FILENO);
      ::dup2(out_pipe[1], STDOUT_FILENO);
      switch (error_output.kind) {
        case ErrorOutput::Kind::Pipe:
          ::dup2(err_pipe[1], STDERR_FILENO);
          break;
        case ErrorOutput::Kind::File:
          ::dup2(::open(error_output.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                 STDERR_FILENO);
          break;
        case ErrorOutput::Kind::Null:
          ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO);
          break;
        case ErrorOutput::Kind::Closed:
          ::close(STDERR_FILENO);
          break;
      }
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
      ::close(err_pipe[1]);
      if (::chdir(work.c_str()) != 0) ::_exit(127);
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
      // No desktop's services but those a test gives it: the user's session bus, with its theme
      // and its file manager, stays out of the test.
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      // Nor the user's scale: it comes from the X resources of the test's display, or from a
      // GDK_SCALE the test gives.
      ::unsetenv("GDK_SCALE");
      // A sanitizer build's leak report of the system libraries stays out of the output.
      ::setenv("LSAN_OPTIONS", "print_suppressions=0", 1);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv = {const_cast<char*>(LUMORA_BINARY)};
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(LUMORA_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    fds_[0] = out_pipe[0];
    fds_[1] = err_pipe[0];
    for (int fd : fds_) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    auto client = platform::DisplayClient::connect(display);
    if (client) {
      client_.emplace(std::move(*client));
    } else {
      ADD_FAILURE() << client.error();
    }
  }

  ~Viewer() {
    if (!exit_code_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  // Each of the viewer's threads: its folder under /proc and the first line of its stat file.
  std::vector<std::pair<fs::path, std::string>> task_stat_lines() const {
    std::vector<std::pair<fs::path, std::string>> lines;
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      lines.emplace_back(task.path(), std::move(line));
    }
    return lines;
  }

  // For a failure message: the viewer's windows on the display and its threads' names and
  // states, read from the system.
  std::string diagnosis() const {
    std::string text = "viewer windows:";
    if (client_) {
      for (const auto& w : client_->windows()) {
        if (w.pid != pid_) continue;
        text += " [" + std::to_string(w.id) + (w.viewable ? " shown \"" : " hidden \"") + w.title +
                "\"]";
      }
    }
    text += "\nviewer threads:";
    for (const auto& [task, line] : task_stat_lines()) {
      std::ifstream wchan(task / "wchan");
      std::string waits;
      std::getline(wchan, waits);
      const auto open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
        continue;
      text += " " + line.substr(open, close - open + 1) + " " + line.substr(close + 2, 1) + " " +
              waits + ";";
    }
    return text;
  }
  std::optional<int> exit_code() const { return exit_code_; }

  // The processor time each of the viewer's threads has used so far, in clock ticks (user and
  // system), by thread id, with the thread's name.
  struct ThreadTime {
    std::string name;
    long ticks = 0;
  };
  std::map<long, ThreadTime> thread_times() const {
    std::map<long, ThreadTime> times;
    for (const auto& [task, line] : task_stat_lines()) {
      const auto open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      // After the name: state, then fields 4 to 13, then utime and stime.
      std::istringstream rest(line.substr(close + 2));
      std::string field;
      long utime = 0, stime = 0;
      for (int i = 3; i <= 13 && rest >> field; ++i) {
      }
      rest >> utime >> stime;
      times[std::stol(task.filename().string())] = {line.substr(open + 1, close - open - 1),
                                                    utime + stime};
    }
    return times;
  }

  // Polls the output, the process and the display until `done` holds; false at the deadline.
  bool wait_until(const std::function<bool()>& done, std::chrono::seconds patience = kPatience) {
    const auto give_up = Clock::now() + patience;
    while (!done()) {
      if (Clock::now() > give_up) return false;
      pump(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The viewer's main window, once it is on screen: its first window (a dialog window is made
  // later, so its id on the server is higher).
  std::optional<platform::DisplayWindow> window() const {
    if (!client_) return std::nullopt;
    const auto windows = client_->windows();
    if (!main_id_) {
      for (const auto& w : windows) {
        if (w.pid == pid_ && w.viewable && (!main_id_ || w.id < *main_id_)) main_id_ = w.id;
      }
    }
    for (const auto& w : windows) {
      if (main_id_ && w.id == *main_id_ && w.viewable) return w;
    }
    return std::nullopt;
  }
  // A shown window of the viewer with exactly this title (a dialog).
  std::optional<platform::DisplayWindow> window_titled(const std::string& title) const {
    if (!client_) return std::nullopt;
    for (const auto& w : client_->windows()) {
      if (w.pid == pid_ && w.viewable && w.title == title) return w;
    }
    return std::nullopt;
  }
  std::optional<platform::WindowCapture> capture_of(const platform::DisplayWindow& w) const {
    if (!client_) return std::nullopt;
    auto picture = client_->capture(w.id);
    if (!picture) return std::nullopt;
    return std::move(*picture);
  }
  // Sends keys (xdotool key names) to the window with this title.
  void press_in(const std::string& title, const std::string& keys) {
    std::optional<platform::DisplayWindow> w;
    ASSERT_TRUE(wait_until([&] { return (w = window_titled(title)).has_value(); }))
        << "no window titled " << title;
    const std::string command = "DISPLAY=" + display_ + " xdotool windowfocus --sync " +
                                std::to_string(w->id) + " key --delay 20 " + keys;
    ASSERT_TRUE(run_quietly(command)) << command;
  }
  // Clicks the primary button at (x, y) of the window with this title.
  void click_in(const std::string& title, int x, int y) {
    std::optional<platform::DisplayWindow> w;
    ASSERT_TRUE(wait_until([&] { return (w = window_titled(title)).has_value(); }))
        << "no window titled " << title;
    const std::string command = "DISPLAY=" + display_ + " xdotool mousemove --window " +
                                std::to_string(w->id) + " --sync " + std::to_string(x) + " " +
                                std::to_string(y) + " click 1";
    ASSERT_TRUE(run_quietly(command)) << command;
  }
  std::string title() const {
    const auto w = window();
    return w ? w->title : std::string();
  }
  bool wait_for_title(const std::string& title) {
    return wait_until([&] { return this->title() == title; });
  }
  std::optional<platform::WindowCapture> capture() const {
    const auto w = window();
    if (!w || !client_) return std::nullopt;
    auto picture = client_->capture(w->id);
    if (!picture) return std::nullopt;
    return std::move(*picture);
  }

  // Sends keys (xdotool key names) to the viewer's window.
  void press(const std::string& keys) {
    const auto w = window();
    ASSERT_TRUE(w) << "no window to send keys to";
    const std::string command = "DISPLAY=" + display_ + " xdotool windowfocus --sync " +
                                std::to_string(w->id) + " key --delay 20 " + keys;
    ASSERT_TRUE(run_quietly(command)) << command;
  }

  // Sends keys (xdotool key names) as the keyboard does: to whichever window holds the input
  // focus, none set from outside first (press and press_in set it, which would hide a window of
  // the viewer's that lost it).
  void type(const std::string& keys) {
    const std::string command = "DISPLAY=" + display_ + " xdotool key --delay 20 " + keys;
    ASSERT_TRUE(run_quietly(command)) << command;
  }
  // Whether the window with this id holds the keyboard's input focus.
  bool has_input_focus(std::uint64_t id) const { return client_ && client_->input_focus() == id; }

  // Moves the pointer to (x, y) of the window's inner area, and clicks the primary button there.
  void move_pointer(int x, int y, bool click = false) {
    const auto w = window();
    ASSERT_TRUE(w) << "no window to point at";
    const std::string command = "DISPLAY=" + display_ + " xdotool mousemove --window " +
                                std::to_string(w->id) + " --sync " + std::to_string(x) + " " +
                                std::to_string(y) + (click ? " click 1" : "");
    ASSERT_TRUE(run_quietly(command)) << command;
  }
  void click(int x, int y) { move_pointer(x, y, true); }

  // Presses the primary button at (x1, y1) of the window's inner area, moves to (x2, y2) and
  // releases it there, holding the button half a second before the pointer moves on.
  void drag(int x1, int y1, int x2, int y2) {
    const auto w = window();
    ASSERT_TRUE(w) << "no window to point at";
    const std::string at = "xdotool mousemove --window " + std::to_string(w->id) + " --sync ";
    const std::string command = "DISPLAY=" + display_ + " " + at + std::to_string(x1) + " " +
                                std::to_string(y1) + " mousedown 1 sleep 0.5 mousemove --window " +
                                std::to_string(w->id) + " --sync " + std::to_string(x2) + " " +
                                std::to_string(y2) + " mouseup 1";
    ASSERT_TRUE(run_quietly(command)) << command;
  }

  // Resizes the window as a user dragging its edge would.
  void resize(int width, int height) {
    const auto w = window();
    ASSERT_TRUE(w) << "no window to resize";
    const std::string command = "DISPLAY=" + display_ + " xdotool windowsize --sync " +
                                std::to_string(w->id) + " " + std::to_string(width) + " " +
                                std::to_string(height);
    ASSERT_TRUE(run_quietly(command)) << command;
  }

  // Moves the window as a user dragging its title bar would.
  void move(int x, int y) {
    const auto w = window();
    ASSERT_TRUE(w) << "no window to move";
    const std::string command = "DISPLAY=" + display_ + " xdotool windowmove --sync " +
                                std::to_string(w->id) + " " + std::to_string(x) + " " +
                                std::to_string(y);
    ASSERT_TRUE(run_quietly(command)) << command;
  }

  // Drops files on the viewer's window, as a file manager's drag and drop does.
  void drop(const std::vector<fs::path>& files) {
    const auto w = window();
    ASSERT_TRUE(w) << "no window to drop on";
    auto dropped = platform::drop_files(display_, w->id, files, kPatience);
    ASSERT_TRUE(dropped) << dropped.error();
  }

  // Ends the viewer at once, as a crash would (wait_for_exit then collects it).
  void kill_now() { send_signal(SIGKILL); }
  // Sends the viewer a signal, as `kill` or Ctrl+C in its terminal would.
  void send_signal(int signal) {
    if (pid_ > 0 && !exit_code_) ::kill(pid_, signal);
  }
  // Asks the main window to close, as a window manager's close button does.
  void close_window() {
    const auto w = window();
    ASSERT_TRUE(w) << "no window to close";
    ASSERT_TRUE(client_->ask_to_close(w->id));
  }

  // Closes this test's own connection to the display, before the server is taken away (a
  // client of a vanished server is ended by Xlib).
  void forget_display() { client_.reset(); }

  bool wait_for_exit(std::chrono::seconds patience = kPatience) {
    return wait_until([&] { return exit_code_.has_value() && fds_[0] < 0 && fds_[1] < 0; },
                      patience);
  }

 private:
  void pump(std::chrono::milliseconds slice) {
    pollfd polled[2];
    int n = 0;
    std::string* sinks[2];
    for (int i = 0; i < 2; ++i) {
      if (fds_[i] < 0) continue;
      polled[n] = {fds_[i], POLLIN, 0};
      sinks[n] = i == 0 ? &out_ : &err_;
      ++n;
    }
    if (n > 0) {
      ::poll(polled, static_cast<nfds_t>(n), static_cast<int>(slice.count()));
      for (int i = 0; i < n; ++i) {
        if (!(polled[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t got = ::read(polled[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
          for (int& fd : fds_) {
            if (fd == polled[i].fd) {
              ::close(fd);
              fd = -1;
            }
          }
        }
      }
    } else {
      ::poll(nullptr, 0, static_cast<int>(slice.count()));
    }
    if (!exit_code_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
  }

  RuntimeFolder runtime_;
  std::string display_;
  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  std::string out_;
  std::string err_;
  std::optional<int> exit_code_;
  std::optional<platform::DisplayClient> client_;
  mutable std::optional<std::uint64_t> main_id_;
};

// The bands the menu bar and the toolbar keep at the top of the window (the toolbar's lies
// under the menu bar's), and the dark theme's letterbox.
inline constexpr std::uint32_t kMenuBarInset = 24;
inline constexpr std::uint32_t kToolbarInset = kMenuBarInset + 44;
inline constexpr std::array<std::uint8_t, 3> kLetterbox = {10, 10, 12};

// Whether the toolbar is drawn in its band (some pixel there is not the letterbox): the overlay's
// first pass may come a few frames after the picture's, and a click on a button the overlay has
// not drawn yet finds nothing.
inline bool toolbar_drawn(const platform::WindowCapture& shot) {
  for (int y = 0; y < int(kToolbarInset) && y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(p[c]) - int(kLetterbox[c])) > 4) return true;
      }
    }
  }
  return false;
}

// Waits until the viewer's window shows its toolbar, the buttons a click may be aimed at.
inline bool wait_for_toolbar(Viewer& viewer) {
  return viewer.wait_until([&] {
    const auto shot = viewer.capture();
    return shot && toolbar_drawn(*shot);
  });
}

// A test of the viewer window: a display server of its own and a work folder named after the
// test with an empty pics/ in it, kept when the test failed or RK_KEEP_TEST_FILES is set.
class ViewerWindowFixture : public ::testing::Test {
 protected:
  explicit ViewerWindowFixture(std::string prefix, int width = 1280, int height = 1024)
      : prefix_(std::move(prefix)), display_(width, height) {}

  void SetUp() override {
    work_ = fs::temp_directory_path() /
            (prefix_ + "-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work_);
    fs::create_directories(work_ / "pics");
    ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
  }
  void TearDown() override {
    if (!HasFailure() && !std::getenv("RK_KEEP_TEST_FILES")) fs::remove_all(work_);
  }

  std::string prefix_;
  fs::path work_;
  PrivateDisplay display_;
};

// Saves a capture beside the test's other files, to look at when a comparison fails.
inline void save_capture(const platform::WindowCapture& capture, const fs::path& file) {
  auto png = rk::decode::encode_png(capture.rgba, static_cast<std::uint32_t>(capture.width),
                                    static_cast<std::uint32_t>(capture.height));
  if (!png) return;
  static_cast<void>(platform::replace_file_atomically(file, *png));
}

// The capture of the viewer's window titled `title` once `test` holds for it (none when it never
// does); the last capture is saved as `file` either way.
inline std::optional<platform::WindowCapture> capture_window_when(
    Viewer& viewer, const std::string& title, const fs::path& file,
    const std::function<bool(const platform::WindowCapture&)>& test) {
  std::optional<platform::WindowCapture> last;
  const bool seen = viewer.wait_until([&] {
    const auto w = viewer.window_titled(title);
    if (!w) return false;
    last = viewer.capture_of(*w);
    return last && test(*last);
  });
  if (last) save_capture(*last, file);
  if (!seen) return std::nullopt;
  return last;
}

}  // namespace rk::app::testing
