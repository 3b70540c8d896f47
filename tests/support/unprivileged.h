#pragma once
// Runs part of a test as an unprivileged user. Permission bits do not bind root, and CI runs the
// suite as root, so tests of unreadable files and read-only folders drop root in a child process.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace rk::testing {

// The user and group the child becomes when the test runs as root ("nobody").
inline constexpr uid_t kUnprivilegedId = 65534;

// The child's exit code when it could not give up root (for example in a user namespace that
// maps no such user): the caller skips its test.
inline constexpr int kPrivilegesKept = 125;

// Runs body in a forked child, as kUnprivilegedId when the test runs as root, and returns the
// child's exit code (body's result, 0..255), or -1 when the child did not end normally.
inline int run_unprivileged(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
                             ::setuid(kUnprivilegedId) != 0)) {
      ::_exit(kPrivilegesKept);
    }
    ::_exit(body());  // no exit handlers: the parent's leak check and files stay its own
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace rk::testing
