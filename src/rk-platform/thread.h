#pragma once
// Named worker threads. Every thread of the program is started here so that it carries its
// "rk-..." name (visible in debuggers, `top -H` and crash reports) and, where asked, a stack
// larger than the default.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "io_error.h"

namespace rk::platform {

struct ThreadOptions {
  std::string name;            // "rk-..."; the system keeps the first 15 bytes
  std::size_t stack_size = 0;  // bytes; 0 keeps the system default
  // Work that may wait: the system runs the thread only after the program's other threads (the
  // one that draws first of all) when they compete for the processors.
  bool background = false;
};

// How far below its starter a background thread runs, in the system's nice steps (at most down
// to the least urgent, 19). Ten steps give it about a tenth of a processor that a thread of its
// starter's rank wants too, and all of one that nobody else wants.
inline constexpr int kBackgroundNiceSteps = 10;
inline constexpr int kLeastUrgentNice = 19;

// A started thread; joined when destroyed unless detached (like std::jthread, without stop tokens:
// cancellation in this program is a shared flag plus a dropped channel).
class Thread {
 public:
  Thread() = default;
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  ~Thread();

  bool joinable() const;
  void join();
  void detach();

 private:
  friend std::expected<Thread, IoError> try_spawn_thread(ThreadOptions options,
                                                         std::function<void()> body);
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// Starts body on a new thread. Aborts the program with "failed to spawn thread ..." when the
// system refuses a thread: callers have no meaningful way to go on without their worker.
//
// An exception that escapes body ends that thread only: body and all it holds are released as on
// a normal return (a worker's reply channel then reads as closed) and stderr gets the line
// "thread NAME stopped by an exception: WHAT". This holds for try_spawn_thread too.
Thread spawn_thread(ThreadOptions options, std::function<void()> body);

// The same for callers that can go on without the thread (a worker with an unusually large
// stack, say): the system's refusal comes back as an error and body is never run.
std::expected<Thread, IoError> try_spawn_thread(ThreadOptions options, std::function<void()> body);

// The calling thread's nice value: 0 for a normal thread, up to 19 for the least urgent.
int current_thread_nice();

// Names the calling thread (for threads the program did not start itself, such as the main one).
void set_current_thread_name(const std::string& name);

}  // namespace rk::platform
