#include <sys/ioctl.h>
#include <unistd.h>

#include "console.h"
#include "env.h"

namespace rk::platform {

namespace {

int descriptor(ConsoleStream stream) {
  return stream == ConsoleStream::Stdout ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

bool is_terminal(ConsoleStream stream) { return ::isatty(descriptor(stream)) == 1; }

bool terminal_attached() {
  return ::isatty(STDIN_FILENO) == 1 || is_terminal(ConsoleStream::Stderr);
}

bool colour_wanted(ConsoleStream stream) {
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
