#include <SDL2/SDL_messagebox.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "message_box.h"
#include "product.h"
#include "utf8_text.h"

namespace rk::platform {

namespace {

bool show_here(const std::string& caption, const std::string& message) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption.c_str(), message.c_str(),
                                  nullptr) == 0;
}

// In the box's process: the program's end (the parent-death signal) or a signal of the user's
// ends every process of the box's group, SDL's own box process among them.
void end_box_group(int) { ::kill(0, SIGKILL); }

// The box's process: a process group of its own, ended with the program.
[[noreturn]] void run_box(pid_t program, const std::string& caption, const std::string& message) {
  // Without a group of its own the box's process ends alone (the signals' default).
  if (::setpgid(0, 0) == 0) {
    struct sigaction end {};
    end.sa_handler = end_box_group;
    ::sigaction(SIGTERM, &end, nullptr);
    ::sigaction(SIGINT, &end, nullptr);
  }
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != program) ::_exit(1);  // the program ended before the line above
  ::_exit(show_here(caption, message) ? 0 : 1);
}

}  // namespace

bool show_error_box(std::string_view text) {
  const std::string caption(kProductName);
  const std::string message = lossy_utf8(text);
  // SIGTERM and SIGINT end the program while it waits for the box, whatever it inherited.
  struct sigaction ending {};
  ending.sa_handler = SIG_DFL;
  struct sigaction old_term {};
  struct sigaction old_int {};
  ::sigaction(SIGTERM, &ending, &old_term);
  ::sigaction(SIGINT, &ending, &old_int);
  const pid_t program = ::getpid();
  const pid_t box = ::fork();
  if (box == 0) run_box(program, caption, message);
  bool shown = false;
  if (box < 0) {
    shown = show_here(caption, message);
  } else {
    int status = 0;
    pid_t waited = 0;
    do {
      waited = ::waitpid(box, &status, 0);
    } while (waited < 0 && errno == EINTR);
    shown = waited == box && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  return shown;
}

}  // namespace rk::platform
