#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "thread.h"

namespace rk::platform {

struct Thread::Handle {
  pthread_t id{};
};

namespace {

struct StartBlock {
  std::string name;
  std::function<void()> body;
};

void* thread_entry(void* arg) {
  std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(arg));
  set_current_thread_name(start->name);
  start->body();
  return nullptr;
}

}  // namespace

void set_current_thread_name(const std::string& name) {
  // The kernel keeps at most 15 bytes plus the terminator.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

Thread spawn_thread(ThreadOptions options, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (options.stack_size > 0) pthread_attr_setstacksize(&attr, options.stack_size);
  auto* start = new StartBlock{std::move(options.name), std::move(body)};
  Thread thread;
  thread.handle_ = std::make_unique<Thread::Handle>();
  const int rc = pthread_create(&thread.handle_->id, &attr, thread_entry, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "pthread_create(%s): %s\n", start->name.c_str(), std::strerror(rc));
    delete start;
    std::abort();
  }
  return thread;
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
