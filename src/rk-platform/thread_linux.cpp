#include <cxxabi.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "thread.h"

namespace rk::platform {

struct Thread::Handle {
  pthread_t id{};
};

namespace {

struct StartBlock {
  std::string name;
  std::function<void()> body;
  int nice_steps = 0;
};

// Linux keeps a nice value per thread: the thread lowers its own, below what it inherited (the
// system stops at 19). A refusal leaves it where it was: the thread still works, it only
// competes as an equal.
void lower_own_priority(int steps) {
  static_cast<void>(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
                                std::min(current_thread_nice() + steps, kLeastUrgentNice)));
}

// What escapes a thread's body ends that thread alone: the body and everything it holds (the
// sending end of its reply channel, say) are released as on a normal end, so whoever waits for
// an answer sees the channel closed, and one line says why.
void* thread_entry(void* arg) {
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(arg));
  set_current_thread_name(start->name);
  if (start->nice_steps > 0) lower_own_priority(start->nice_steps);
  try {
    start->body();
  } catch (abi::__forced_unwind&) {
    throw;  // the thread's own cancellation unwinds on
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "thread %s stopped by an exception: %s\n", start->name.c_str(),
                 failure.what());
  } catch (...) {
    std::fprintf(stderr, "thread %s stopped by an exception: unknown exception\n",
                 start->name.c_str());
  }
  return nullptr;
}

}  // namespace

int current_thread_nice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 ? nice : 0;
}

void set_current_thread_name(const std::string& name) {
  // The kernel keeps at most 15 bytes plus the terminator.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::expected<Thread, IoError> try_spawn_thread(ThreadOptions options, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = 0;
  if (options.stack_size > 0) rc = pthread_attr_setstacksize(&attr, options.stack_size);
  auto start = std::make_unique<StartBlock>(std::move(options.name), std::move(body),
                                            options.background ? kBackgroundNiceSteps : 0);
  Thread thread;
  thread.handle_ = std::make_unique<Thread::Handle>();
  if (rc == 0) rc = pthread_create(&thread.handle_->id, &attr, thread_entry, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(IoError::from_errno(rc, "pthread_create"));
  start.release();  // the new thread owns it now
  return thread;
}

Thread spawn_thread(ThreadOptions options, std::function<void()> body) {
  std::string name = options.name;
  auto thread = try_spawn_thread(std::move(options), std::move(body));
  if (!thread) {
    std::fprintf(stderr, "failed to spawn thread %s: %s\n", name.c_str(),
                 thread.error().text().c_str());
    std::abort();
  }
  return std::move(*thread);
}

Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    handle_ = std::move(other.handle_);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable()) join();
}

bool Thread::joinable() const { return handle_ != nullptr; }

void Thread::join() {
  if (!handle_) return;
  pthread_join(handle_->id, nullptr);
  handle_.reset();
}

void Thread::detach() {
  if (!handle_) return;
  pthread_detach(handle_->id);
  handle_.reset();
}

}  // namespace rk::platform
