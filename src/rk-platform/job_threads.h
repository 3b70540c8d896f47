#pragma once
// One owner's short-lived worker threads, none of which outlives its owner. Each job is handed
// a stop flag of its own; the owner raises every job's when it goes (stop(), the destructor) and
// then joins every job still running, and may raise one job's alone through the JobStop that
// spawn returns (a request the user gave up waiting for). A job therefore looks at its flag
// between its slow steps and inside its long waits (a network call, a text recognition), which
// keeps that join short. The join is bounded all the same: a job still running after the set's
// patience (stuck inside a system library, say) is let go with what it holds, so an owner's end
// never hangs. A job the owner merely abandoned (its receiver dropped) is not stopped: it runs to
// its end, and the next spawn joins it once it has.
//
//   JobThreads jobs;
//   auto job = jobs.spawn({.name = "rk-describe"}, [request](const std::atomic<bool>& stop) {...});
//   job->raise();  // this job alone is stopped
//   jobs.stop();   // at quit: every flag goes up, nobody waits
//   // ~JobThreads: every flag goes up, every job is joined
//
// Why not detached: a detached job can still run while the program ends, and then touch what
// the end has freed (the OCR engine, a library's global state).
//
// Threads: a JobThreads (and a JobStop) is used by its owner's thread only; the stop flags are
// the one thing its jobs share with it.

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

// One job's stop flag, as its owner holds it. Raising it stops that job alone; raising it after
// the job has ended does nothing. A default one stops nothing.
class JobStop {
 public:
  JobStop() = default;
  void raise() const {
    if (flag_) flag_->store(true);
  }

 private:
  friend class JobThreads;
  explicit JobStop(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  std::shared_ptr<std::atomic<bool>> flag_;
};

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

  // Starts the job and answers its own stop. The system's refusal comes back as an error, and
  // the body never runs. Jobs that have ended are joined first.
  std::expected<JobStop, IoError> spawn(ThreadOptions options, Body body);

  // Raises the stop flag of every job, those started later included; does not wait.
  void stop();
  bool stopped() const { return stopped_; }

  // stop(), then waits for every job to end, for at most the patience in all; a job still
  // running then is detached.
  void stop_and_join();

  // Jobs started and not yet joined (running, or ended since the last spawn).
  std::size_t size() const { return jobs_.size(); }

 private:
  struct Job {
    Thread thread;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  void join_ended();

  std::chrono::milliseconds patience_;
  bool stopped_ = false;  // stop() was called: every later job starts stopped
  std::vector<Job> jobs_;
};

}  // namespace rk::platform
