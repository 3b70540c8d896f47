/*
 * Starts programs without a shell, either waiting for the result or letting them run on alone.
 * Both ways begin with prepare, which resolves the program and builds its argument and environment
 * arrays while allocation is still allowed. run_program then spawns, drains the requested streams
 * until they close, and only afterwards reaps the child. start_detached_program forks twice and
 * learns through a pipe whether exec worked. Descriptors opened here are close-on-exec, so the
 * started program keeps just the copies placed on its standard streams.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "env.h"
#include "process.h"

extern char** environ;

namespace rk::platform {

namespace {

// Everything exec needs, prepared before any fork: between fork and exec a child of a threaded
// process may only make async-signal-safe calls, so nothing there allocates.
struct ExecImage {
  std::string program;  // the resolved path
  std::vector<std::string> argv_storage;
  std::vector<std::string> env_storage;
  // These point into the storage vectors above. Moving an ExecImage keeps them valid, because a
  // moved vector hands over its elements in place; a copy would still point into the original's
  // strings.
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// The regular-file test matters because folders usually carry the execute permission too.
bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::expected<std::string, IoError> resolve_program(const std::string& name) {
  if (name.empty()) return std::unexpected(IoError(IoErrorKind::InvalidInput, "no program given"));
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return name;
    // A file that exists but cannot be run gives EACCES, a missing one ENOENT.
    return std::unexpected(
        IoError::from_errno(::access(name.c_str(), F_OK) == 0 ? EACCES : ENOENT, name));
  }
  const std::string search = env_value("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  // The <= lets an empty last element count: for "/bin:" (size 5) the second round starts at 5,
  // finds no colon and searches the current folder.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string folder = search.substr(start, end - start);
    if (folder.empty()) folder = ".";
    if (std::string candidate = folder + "/" + name; is_executable_file(candidate)) {
      return candidate;
    }
    start = end + 1;
  }
  return std::unexpected(IoError::from_errno(ENOENT, name));
}

std::expected<ExecImage, IoError> prepare(const ProgramLaunch& launch) {
  if (launch.argv.empty()) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "no program given"));
  }
  auto program = resolve_program(launch.argv[0]);
  if (!program) return std::unexpected(program.error());
  ExecImage image;
  image.program = std::move(*program);
  image.argv_storage = launch.argv;
  // Copies the viewer's variables except those the launch sets, so a replaced name does not appear
  // twice with the old value first.
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : launch.environment) replaced = replaced || key == name;
    if (!replaced) image.env_storage.emplace_back(text);
  }
  for (const auto& [key, value] : launch.environment)
    image.env_storage.push_back(key + "=" + value);
  // Pointers are taken only now that both storage vectors are complete: a growing vector moves its
  // strings, and short ones hold their text inside the object.
  for (auto& arg : image.argv_storage) image.argv.push_back(arg.data());
  image.argv.push_back(nullptr);
  for (auto& entry : image.env_storage) image.envp.push_back(entry.data());
  image.envp.push_back(nullptr);
  return image;
}

// Signals the viewer ignores or blocks would stay ignored in the program: give it the defaults.
void reset_signals_in_child() {
  // The signal mask survives exec, so it is emptied here in the child.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
}

}  // namespace

std::expected<int, IoError> run_program(const ProgramLaunch& launch) {
  auto image = prepare(launch);
  if (!image) return std::unexpected(image.error());

  // One pipe for each stream that is read: [0] the output, [1] the errors.
  std::string* sinks[2] = {launch.standard_output, launch.standard_error};
  int pipes[2][2] = {{-1, -1}, {-1, -1}};
  // Setting each descriptor to -1 makes a second call harmless and keeps a reused number from
  // being closed.
  const auto close_pipes = [&] {
    for (auto& pair : pipes) {
      for (int& fd : pair) {
        if (fd >= 0) ::close(fd);
        fd = -1;
      }
    }
  };
  for (int i = 0; i < 2; ++i) {
    if (sinks[i] && ::pipe2(pipes[i], O_CLOEXEC) != 0) {
      // Saved first, since the close calls may change errno.
      const int code = errno;
      close_pipes();
      return std::unexpected(IoError::from_errno(code, "pipe"));
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The duplicate on the standard stream is not close-on-exec, so it alone outlives the exec.
  if (pipes[0][1] >= 0) posix_spawn_file_actions_adddup2(&actions, pipes[0][1], STDOUT_FILENO);
  if (pipes[1][1] >= 0) posix_spawn_file_actions_adddup2(&actions, pipes[1][1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The same reset as reset_signals_in_child, given as spawn attributes; they take effect only
  // through the flags set below.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // posix_spawn returns its error code directly, so rc is used and not errno.
  const int rc = ::posix_spawn(&pid, image->program.c_str(), &actions, &attributes,
                               image->argv.data(), image->envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its write ends, or the reads below would never see the end of the stream.
  for (auto& pair : pipes) {
    if (pair[1] >= 0) ::close(pair[1]);
    pair[1] = -1;
  }
  if (rc != 0) {
    close_pipes();
    return std::unexpected(IoError::from_errno(rc, launch.argv[0]));
  }
  // Both streams are read as they come, so a program that fills one never waits on the other.
  for (std::string* sink : sinks) {
    // Cleared only after a successful start, so a failed one leaves the caller's texts as they
    // were.
    if (sink) sink->clear();
  }
  pollfd fds[2] = {{pipes[0][0], POLLIN, 0}, {pipes[1][0], POLLIN, 0}};
  // poll skips negative descriptors, so streams that were not requested or have ended drop out.
  // The loop lasts until every holder of a write end has closed it, which includes programs that
  // inherited it.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data must reach the read of
      // 0 that ends the stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, std::size_t(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;  // closed with the pipes below
      }
    }
  }
  close_pipes();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno, "waitpid"));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::unexpected(
      IoError(IoErrorKind::Other, launch.argv[0] + ": ended by signal " +
                                      std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0)));
}

std::expected<void, IoError> start_detached_program(const ProgramLaunch& launch) {
  auto image = prepare(launch);
  if (!image) return std::unexpected(image.error());

  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno, "pipe"));
  // If this fails, the program keeps the viewer's standard input.
  const int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t middle = ::fork();
  if (middle < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    if (null_input >= 0) ::close(null_input);
    return std::unexpected(IoError::from_errno(code, "fork"));
  }
  if (middle == 0) {
    // The middle child leaves the viewer's session and exits at once, so the program it starts
    // is adopted by init and never becomes our zombie.
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
      reset_signals_in_child();
      if (null_input >= 0) ::dup2(null_input, STDIN_FILENO);
      ::execve(image->program.c_str(), image->argv.data(), image->envp.data());
      // Kept before write can change it. The int is far below PIPE_BUF, so it arrives whole.
      const int code = errno;
      (void)!::write(report[1], &code, sizeof code);
      ::_exit(127);
    }
    // A failed second fork reports through the same pipe, so the viewer treats it like a failed
    // exec.
    if (program < 0) {
      const int code = errno;
      (void)!::write(report[1], &code, sizeof code);
    }
    ::_exit(0);
  }

  ::close(report[1]);
  if (null_input >= 0) ::close(null_input);
  int code = 0;
  ssize_t got = 0;
  // Blocks until a code arrives or the last write end closes. The viewer's own write end had to be
  // closed first, or a successful exec would leave this waiting forever.
  do {
    got = ::read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  // Reaps the middle child, which exits right after its fork, so this wait is short.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // A whole int is the errno of the failure; 0 bytes mean that exec closed the pipe.
  if (got == static_cast<ssize_t>(sizeof code)) {
    return std::unexpected(IoError::from_errno(code, launch.argv[0]));
  }
  return {};
}

std::expected<std::filesystem::path, IoError> running_executable() {
  std::error_code error;
  // The kernel's link names the file itself, however the program was called; the error_code
  // overload reports failure without throwing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(IoError::from_errno(error.value(), "readlink /proc/self/exe"));
  return path;
}

}  // namespace rk::platform
