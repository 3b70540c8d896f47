#pragma once
// Sets an environment variable for one scope and puts the old value back.

#include <cstdlib>
#include <optional>
#include <string>

namespace rk::testing {

class ScopedEnv {
 public:
  // A null value unsets the variable for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// SDL's sound written to `file` by its disk driver, for one scope, with no session bus to look
// for: SDL's audio start-up would otherwise autolaunch one, forking this many-threaded test
// process, and under AddressSanitizer the forked child can hang on an allocator lock that
// another thread held at the fork.
class DiskAudio {
 public:
  explicit DiskAudio(const char* file)
      : driver_("SDL_AUDIODRIVER", "disk"),
        file_("SDL_DISKAUDIOFILE", file),
        bus_("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus") {}

 private:
  ScopedEnv driver_;
  ScopedEnv file_;
  ScopedEnv bus_;
};

}  // namespace rk::testing
