#pragma once
// Child processes for the platform tests: a second viewer, a message bus, a display client.
// Started from an argument vector; their output is read through a pipe until it closes.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace rk::platform::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        output_(std::exchange(other.output_, -1)),
        input_(std::exchange(other.input_, -1)) {}
  ChildProcess& operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
      end();
      pid_ = std::exchange(other.pid_, -1);
      output_ = std::exchange(other.output_, -1);
      input_ = std::exchange(other.input_, -1);
    }
    return *this;
  }
  ~ChildProcess() { end(); }

  // Starts argv (argv[0] a path or a name in PATH) in folder cwd (none: ours), with its standard
  // output on a pipe to us and its standard input on a pipe from us.
  static ChildProcess start(const std::vector<std::string>& argv,
                            const std::filesystem::path& cwd = {},
                            const std::vector<std::string>& extra_environment = {}) {
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> env_storage;
    for (char** e = environ; *e; ++e) env_storage.emplace_back(*e);
    for (const auto& e : extra_environment) env_storage.push_back(e);
    std::vector<char*> args, envp;
    std::vector<std::string> arg_storage = argv;
    for (auto& a : arg_storage) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    ChildProcess child;
    const int rc =
        ::posix_spawnp(&child.pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    child.output_ = out[0];
    child.input_ = in[1];
    if (rc != 0) child.pid_ = -1;
    return child;
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads one line of its output (without the '\n'); empty at the end of the output.
  std::string read_line() {
    std::string line;
    char c;
    while (::read(output_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  // Reads its output until the pipe closes.
  std::string read_all() {
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(output_, buffer, sizeof buffer)) > 0) all.append(buffer, n);
    return all;
  }

  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Waits for the end; the exit code, 128 + the signal when killed, or -1.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }

  int kill_and_wait(int signal = SIGKILL) {
    if (pid_ > 0) ::kill(pid_, signal);
    return wait();
  }

 private:
  void end() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    close_input();
    if (output_ >= 0) ::close(output_);
    output_ = -1;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  int input_ = -1;
};

// Runs argv to its end and returns its exit code and output.
inline std::pair<int, std::string> run_and_read(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& environment = {}) {
  ChildProcess child = ChildProcess::start(argv, {}, environment);
  if (!child.started()) return {-1, {}};
  child.close_input();
  std::string output = child.read_all();
  return {child.wait(), std::move(output)};
}

// A display server of the test's own, for tests of what is one for the whole display (the
// clipboard) while other tests run beside them.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    server_ = ChildProcess::start(
        {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "64x64x24"});
    const std::string number = server_.read_line();
    if (!number.empty()) name_ = ":" + number;
  }
  // Empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  ChildProcess server_;
  std::string name_;
};

// A fresh folder for one test under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("rk-" + tag + "-XXXXXX"));
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& part) const { return path_ / part; }

 private:
  std::filesystem::path path_;
};

}  // namespace rk::platform::testing
