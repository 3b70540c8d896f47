#pragma once
// A bounded end of the program. Once the user's files are written and the report printed, the
// teardown (joining the workers, releasing the window, the GPU, the libraries) gets a deadline:
// when it has not finished by then, because a worker is still inside a library call that
// nothing stops, the process ends at once with the given code, without the rest of its teardown.
//
//   run the loop; save the settings; print the report
//   {
//     ExitDeadline deadline(kTeardownPatience, 0);
//     app.reset();  // may join a worker that is still decoding
//   }  // in time: the watch ends and main returns as usual
//
// A quick exit writes what stdout still holds (unless another thread is writing to it) and, in a
// build with the leak checker, runs the leak check that the normal end would have run.
//
// Threads: made and dropped on one thread; the watch runs on "rk-exit-watch".

#include <chrono>
#include <memory>

#include "thread.h"

namespace rk::platform {

class ExitDeadline {
 public:
  ExitDeadline(std::chrono::milliseconds patience, int exit_code);
  // The teardown it watched has finished: the watch ends.
  ~ExitDeadline();
  ExitDeadline(const ExitDeadline&) = delete;
  ExitDeadline& operator=(const ExitDeadline&) = delete;

 private:
  struct Watch;
  std::shared_ptr<Watch> watch_;
  Thread thread_;
};

// Ends the process at once with code: stdout written when no other thread holds it, the leak
// check where the build has one, then _exit. No exit handler and no destructor runs.
[[noreturn]] void exit_now(int code);

}  // namespace rk::platform
