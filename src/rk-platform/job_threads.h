#pragma once
// One owner's short-lived worker threads, none of which outlives its owner. Each job is handed
// the owner's stop flag; the owner raises it when it goes (stop(), the destructor) and then
// joins every job still running. A job therefore looks at the flag between its slow steps and
// inside its long waits (a network call, a text recognition), which keeps that join short. The
// join is bounded all the same: a job still running after the set's patience (stuck inside a
// system library, say) is let go with what it holds, so an owner's end never hangs. A job the
// owner merely abandoned (its receiver dropped) is not stopped: it runs to its end, and the next
// spawn joins it once it has.
//
//   JobThreads jobs;
//   jobs.spawn({.name = "rk-describe"}, [request](const std::atomic<bool>& stop) { ... });
//   jobs.stop();  // at quit: the flag goes up, nobody waits
//   // ~JobThreads: the flag goes up, every job is joined
//
// Why not detached: a detached job can still run while the program ends, and then touch what
// the end has freed (the OCR engine, a library's global state).
//
// Threads: a JobThreads is used by its owner's thread only; the stop flag is the one thing its
// jobs share with it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "rk-platform/io_error.h"
#include "rk-platform/thread.h"

namespace rk::platform {

// The flag of work that nothing stops.
inline constinit const std::atomic<bool> kNeverStopped{false};

class JobThreads {
 public:
  using Body = std::function<void(const std::atomic<bool>& stop)>;

  // How long an owner's end waits for its stopped jobs, in all.
  static constexpr std::chrono::milliseconds kDefaultPatience{5000};

  explicit JobThreads(std::chrono::milliseconds patience = kDefaultPatience);
  JobThreads(JobThreads&&) noexcept;
  // This set's own jobs are stopped and joined before it takes the other's.
  JobThreads& operator=(JobThreads&&) noexcept;
  ~JobThreads();

  // Starts the job. The system's refusal comes back as an error, and the body never runs.
  // Jobs that have ended are joined first.
  std::expected<void, IoError> spawn(ThreadOptions options, Body body);

  // Raises the stop flag of every job, those started later included; does not wait.
  void stop();
  bool stopped() const { return stop_->load(); }

  // stop(), then waits for every job to end, for at most the patience in all; a job still
  // running then is detached.
  void stop_and_join();

  // Jobs started and not yet joined (running, or ended since the last spawn).
  std::size_t size() const { return jobs_.size(); }

 private:
  struct Job {
    Thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  void join_ended();

  std::chrono::milliseconds patience_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::vector<Job> jobs_;
};

}  // namespace rk::platform
