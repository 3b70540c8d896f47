/*
 * Answers questions about standard output and error from their descriptors and a few environment
 * variables, keeping no results between calls. Only fill_closed_standard_streams changes anything,
 * and it relies on descriptors being handed out lowest first.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console.h"
#include "env.h"

namespace rk::platform {

namespace {

int descriptor(ConsoleStream stream) {
  return stream == ConsoleStream::Stdout ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool is_terminal(ConsoleStream stream) { return ::isatty(descriptor(stream)) == 1; }

void fill_closed_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one: the ones below it are open by now.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // Normally null equals fd and must stay open, as it now is the stream. If /dev/null cannot be
    // opened, the stream stays closed.
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

bool standard_error_unseen() {
  struct stat error_stream {};
  if (::fstat(STDERR_FILENO, &error_stream) != 0) return errno == EBADF;
  struct stat null {};
  // Compares device numbers, not paths; st_rdev identifies a device only for device files, hence
  // both S_ISCHR checks.
  return S_ISCHR(error_stream.st_mode) && ::stat("/dev/null", &null) == 0 &&
         S_ISCHR(null.st_mode) && error_stream.st_rdev == null.st_rdev;
}

bool colour_wanted(ConsoleStream stream) {
  // The order decides conflicts: with NO_COLOR=1 and CLICOLOR_FORCE=1 the answer is false, while
  // CLICOLOR_FORCE=1 beats CLICOLOR=0, a dumb TERM and a pipe.
  if (auto no_color = env_value("NO_COLOR"); no_color && !no_color->empty()) return false;
  if (auto force = env_value("CLICOLOR_FORCE"); force && *force != "0") return true;
  if (auto clicolor = env_value("CLICOLOR"); clicolor && *clicolor == "0") return false;
  const auto term = env_value("TERM");
  if (!term || term->empty() || *term == "dumb") return false;
  return is_terminal(stream);
}

std::optional<unsigned> terminal_columns(ConsoleStream stream) {
  struct winsize size {};
  if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

}  // namespace rk::platform
