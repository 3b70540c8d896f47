#include "rk-platform/job_threads.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace rk::platform {

namespace {

// Releases a job's body, then marks the job ended, however the body returns.
struct EndMark {
  JobThreads::Body& body;
  std::atomic<bool>& ended;
  ~EndMark() {
    body = nullptr;
    ended.store(true);
  }
};

}  // namespace

JobThreads::JobThreads(std::chrono::milliseconds patience) : patience_(patience) {}

JobThreads::JobThreads(JobThreads&& other) noexcept
    : patience_(other.patience_),
      stopped_(std::exchange(other.stopped_, false)),
      jobs_(std::exchange(other.jobs_, {})) {}

JobThreads& JobThreads::operator=(JobThreads&& other) noexcept {
  if (this != &other) {
    stop_and_join();
    patience_ = other.patience_;
    stopped_ = std::exchange(other.stopped_, false);
    jobs_ = std::exchange(other.jobs_, {});
  }
  return *this;
}

JobThreads::~JobThreads() { stop_and_join(); }

std::expected<JobStop, IoError> JobThreads::spawn(ThreadOptions options, Body body) {
  join_ended();
  auto stop = std::make_shared<std::atomic<bool>>(stopped_);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto thread =
      try_spawn_thread(std::move(options), [stop, ended, body = std::move(body)]() mutable {
        // Also when the body throws: what the job holds goes before it counts as ended.
        const EndMark mark{body, *ended};
        body(*stop);
      });
  if (!thread) return std::unexpected(std::move(thread.error()));
  jobs_.push_back(Job{std::move(*thread), stop, std::move(ended)});
  return JobStop(std::move(stop));
}

void JobThreads::stop() {
  stopped_ = true;
  for (const Job& job : jobs_) job.stop->store(true);
}

void JobThreads::stop_and_join() {
  stop();
  const auto give_up = std::chrono::steady_clock::now() + patience_;
  for (Job& job : jobs_) {
    // A stopped job ends within milliseconds; the wait looks at its flag every one of them.
    while (!job.ended->load() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (job.ended->load()) {
      job.thread.join();
    } else {
      job.thread.detach();  // stuck: it keeps what it holds, the owner goes on
    }
  }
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
