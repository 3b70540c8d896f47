#pragma once
// What the decode pool's workers did against time, kept when the metrics option is given: per
// worker, each job it took (item, kind and representation, when it was taken and when it ended,
// whether it was cancelled before or after its work ran) and each wait (when, and why: the byte
// budget reached, queued jobs that the running limits hold back, or nothing queued). The exit
// report sums it per worker over the held navigation: from the step timeline's first key to its
// last frame, or over the whole trace without a step.
//
//   DecodePool pool(workers, budget, decode, poster, WorkerTracing::On);
//   ...
//   format_worker_trace(pool.worker_trace(), metrics.steps);
//
// Threads: each worker records under its own index; the trace's mutex is held only to append
// an entry or to open or close a worker's current one, and no other lock is taken under it (a
// worker may hold the pool's mutex when it records). `snapshot` may be called from any thread.
// A trace made Off records nothing: each call costs its caller one check of a constant.
// Limits: each list keeps its newest entries, at least kKept of them; older ones are counted as
// forgotten.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rk-app-core/engine/decode_request.h"
#include "rk-app-core/engine/step_timeline.h"

namespace rk::app {

enum class WorkerTracing : bool { Off, On };

// Why a worker waits.
enum class WorkerWait : std::uint8_t {
  Budget,  // jobs queued, and the bytes of unreleased results have reached the budget
  Limits,  // jobs queued, none allowed by the foreground and speculative limits
  Empty,   // nothing queued
};

// How a job ended.
enum class JobEnd : std::uint8_t {
  Answered,         // its result was sent (a failure too)
  CancelledBefore,  // cancelled before its work started: nothing ran
  CancelledAfter,   // cancelled while its work ran: the work was thrown away
  Running,          // still running when the trace was read
};

struct TracedJob {
  using Instant = std::chrono::steady_clock::time_point;
  std::size_t worker = 0;
  std::uint64_t item = 0;
  DecodeKind kind = DecodeKind::Image;
  FitMode rep = FitMode::Fit;
  bool preview = false;
  Instant taken;
  Instant ended;
  JobEnd end = JobEnd::Answered;
};

struct TracedWait {
  using Instant = std::chrono::steady_clock::time_point;
  std::size_t worker = 0;
  WorkerWait reason = WorkerWait::Empty;
  Instant began;
  Instant ended;  // the next job taken, a wait for another reason, or the trace read
};

// A copy of the trace; the entries under way when it was read end at that instant.
struct WorkerTraceRecord {
  std::size_t workers = 0;
  std::vector<TracedJob> jobs;    // in the order they ended
  std::vector<TracedWait> waits;  // in the order they ended
  std::size_t forgotten = 0;      // older entries no longer kept
};

class WorkerTrace {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  static constexpr std::size_t kKept = 1 << 17;

  WorkerTrace(std::size_t workers, WorkerTracing tracing);
  WorkerTrace(const WorkerTrace&) = delete;
  WorkerTrace& operator=(const WorkerTrace&) = delete;

  bool enabled() const { return enabled_; }

  // The worker took a job now; its wait ends here.
  void job_taken(std::size_t worker, std::uint64_t item, DecodeKind kind, FitMode rep,
                 bool preview) {
    if (enabled_) record_taken(worker, item, kind, rep, preview);
  }
  // The worker's job ended now.
  void job_ended(std::size_t worker, JobEnd end) {
    if (enabled_) record_ended(worker, end);
  }
  // The worker goes to wait now. Woken and waiting again for the same reason, it is still in
  // the same wait; a wait for another reason ends the one before.
  void waiting(std::size_t worker, WorkerWait reason) {
    if (enabled_) record_waiting(worker, reason);
  }

  WorkerTraceRecord snapshot() const;

 private:
  void record_taken(std::size_t worker, std::uint64_t item, DecodeKind kind, FitMode rep,
                    bool preview);
  void record_ended(std::size_t worker, JobEnd end);
  void record_waiting(std::size_t worker, WorkerWait reason);
  // Caller holds mutex_.
  void close_wait(std::size_t worker, Instant at);

  const bool enabled_;
  mutable std::mutex mutex_;
  // Guarded by mutex_: the entries ended, and each worker's entry under way (by worker index).
  WorkerTraceRecord done_;
  std::vector<std::optional<TracedJob>> running_;
  std::vector<std::optional<TracedWait>> waiting_;
};

// The four kinds of work the report tells apart: main-view images fitted to the screen
// (previews among them), main-view images at full size, strip thumbnails and poster selections.
enum class JobClass : std::uint8_t { Fit, Full, Thumbnail, Poster };
inline constexpr std::size_t kJobClasses = 4;
JobClass job_class(DecodeKind kind, FitMode rep);

// One worker over a window of time. An entry counts with its part inside the window; a job that
// ran counts in its class when any of its run lies inside, one cancelled before it ran when its
// instant does.
struct WorkerLoad {
  struct Share {
    std::size_t jobs = 0;
    double ms = 0;
  };
  std::array<Share, kJobClasses> by_class;  // indexed by JobClass; cancelled runs too
  double busy_ms = 0;                       // the sum of by_class
  double budget_ms = 0;
  double limits_ms = 0;
  double empty_ms = 0;
  Share wasted;             // jobs cancelled while they ran
  std::size_t skipped = 0;  // jobs cancelled before they ran
};

// One load per worker of the record (entries of a worker index past it are left out).
std::vector<WorkerLoad> worker_loads(const WorkerTraceRecord& trace, TracedJob::Instant from,
                                     TracedJob::Instant to);

// "decode workers (...)" with the window, one line a worker (busy share, jobs and ms by class,
// ms waiting for the budget, held back by the limits, with nothing queued, the jobs cancelled
// while they ran and their ms) and the pool's line; empty when nothing was recorded.
std::string format_worker_trace(const WorkerTraceRecord& trace, const StepTimeline& steps);

}  // namespace rk::app
