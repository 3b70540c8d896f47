#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "exit_deadline.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace rk::platform {

struct ExitDeadline::Watch {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;  // guarded by mutex
};

ExitDeadline::ExitDeadline(std::chrono::milliseconds patience, int exit_code)
    : watch_(std::make_shared<Watch>()),
      thread_(spawn_thread({.name = "rk-exit-watch"}, [watch = watch_, patience, exit_code] {
        std::unique_lock lock(watch->mutex);
        if (!watch->changed.wait_for(lock, patience, [&] { return watch->finished; })) {
          exit_now(exit_code);
        }
      })) {}

ExitDeadline::~ExitDeadline() {
  {
    std::lock_guard lock(watch_->mutex);
    watch_->finished = true;
  }
  watch_->changed.notify_all();
  thread_.join();
}

void exit_now(int code) {
  // A thread stuck while writing to stdout holds its lock: its output stays unwritten rather
  // than the end waiting for it. stderr holds nothing back.
  if (::ftrylockfile(stdout) == 0) {
    std::fflush(stdout);
    ::funlockfile(stdout);
  }
#if defined(__SANITIZE_ADDRESS__)
  // What the run still holds is reachable from the threads' stacks; what it lost is a leak.
  __lsan_do_leak_check();
#endif
  ::_exit(code);
}

}  // namespace rk::platform
