#include "rk-platform/job_threads.h"

#include <algorithm>
#include <utility>

namespace rk::platform {

JobThreads::JobThreads() : stop_(std::make_shared<std::atomic<bool>>(false)) {}

JobThreads::JobThreads(JobThreads&& other) noexcept
    : stop_(std::exchange(other.stop_, std::make_shared<std::atomic<bool>>(false))),
      jobs_(std::exchange(other.jobs_, {})) {}

JobThreads& JobThreads::operator=(JobThreads&& other) noexcept {
  if (this != &other) {
    stop_and_join();
    stop_ = std::exchange(other.stop_, std::make_shared<std::atomic<bool>>(false));
    jobs_ = std::exchange(other.jobs_, {});
  }
  return *this;
}

JobThreads::~JobThreads() { stop_and_join(); }

std::expected<void, IoError> JobThreads::spawn(ThreadOptions options, Body body) {
  join_ended();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto thread = try_spawn_thread(std::move(options),
                                 [stop = stop_, ended, body = std::move(body)]() mutable {
                                   body(*stop);
                                   body = nullptr;  // what the job holds goes before it counts as ended
                                   ended->store(true);
                                 });
  if (!thread) return std::unexpected(std::move(thread.error()));
  jobs_.push_back(Job{std::move(*thread), std::move(ended)});
  return {};
}

void JobThreads::stop() { stop_->store(true); }

void JobThreads::stop_and_join() {
  stop();
  for (Job& job : jobs_) job.thread.join();
  jobs_.clear();
}

void JobThreads::join_ended() {
  std::erase_if(jobs_, [](Job& job) {
    if (!job.ended->load()) return false;
    job.thread.join();  // at most the last few instructions of its body
    return true;
  });
}

}  // namespace rk::platform
