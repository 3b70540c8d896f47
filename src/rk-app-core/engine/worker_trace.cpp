/*
 * Records what each pool worker does and sums it into a table. A worker has one slot for its
 * current job and one for its current wait; ending an entry moves it from its slot to the finished
 * lists, under the mutex. snapshot copies those lists and adds the open slots, closed at the
 * moment of reading. From that copy format_worker_trace picks a window, worker_loads clips the
 * entries to it, and the pool's line adds the workers up.
 */
#include "rk-app-core/engine/worker_trace.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "rk-app-core/engine/metrics.h"

namespace rk::app {

namespace {

using Instant = TracedJob::Instant;

// Keeps the newest entries: once a list holds twice kKept, its older half goes.
template <typename Entry>
void append_kept(std::vector<Entry>& list, Entry entry, std::size_t& forgotten) {
  // At 262,144 entries the first 131,072 go at once, so the cost of shifting the list is paid once
  // per kKept appends. Jobs and waits share the one forgotten count.
  if (list.size() >= 2 * WorkerTrace::kKept) {
    list.erase(list.begin(), list.begin() + WorkerTrace::kKept);
    forgotten += WorkerTrace::kKept;
  }
  list.push_back(std::move(entry));
}

// A run of 50..150 in a window of 100..200 gives max 100 and min 150, so 50 ms. Spans that do not
// meet give 0, not a negative time.
double overlap_ms(Instant begin, Instant end, Instant from, Instant to) {
  const Instant a = std::max(begin, from);
  const Instant b = std::min(end, to);
  return b > a ? duration_ms(b - a) : 0.0;
}

// A job that ran counts when some of its run lies in the window; one that never ran when its
// instant does.
bool job_in_window(const TracedJob& job, Instant from, Instant to) {
  // Such a job may have no length, so both edges of the window count. A run that merely touches an
  // edge has no time inside and is left out below.
  if (job.end == JobEnd::CancelledBefore) return job.taken >= from && job.taken <= to;
  return job.taken < to && job.ended > from;
}

struct Window {
  Instant from;
  Instant to;
  bool held = false;  // the steps' span, not the whole trace
};

// The held navigation: from the first step's key to the last step's frame; without a step, from
// the first entry of the trace to its last.
std::optional<Window> report_window(const WorkerTraceRecord& trace, const StepTimeline& steps) {
  // Each finished step must have at least one mark, since its first or last one is read here.
  if (!steps.done.empty()) {
    return Window{steps.done.front().marks.front().second, steps.done.back().marks.back().second,
                  true};
  }
  std::optional<Window> span;
  // The lists are ordered by when entries ended, so the earliest start can be anywhere and both
  // ends are compared for each entry.
  const auto widen = [&](Instant begin, Instant end) {
    if (!span) {
      span = Window{begin, end};
      return;
    }
    span->from = std::min(span->from, begin);
    span->to = std::max(span->to, end);
  };
  for (const TracedJob& job : trace.jobs) widen(job.taken, job.ended);
  for (const TracedWait& wait : trace.waits) widen(wait.began, wait.ended);
  return span;
}

std::string share(const WorkerLoad::Share& s) { return fmt::format("{}/{:.0f}", s.jobs, s.ms); }

std::string load_line(std::string_view name, const WorkerLoad& load, double window_ms) {
  // The pool's line passes the window times the number of workers, which keeps its share within
  // the same scale as a single worker's. A window of no length shows 0%.
  const double busy = window_ms > 0 ? 100.0 * load.busy_ms / window_ms : 0.0;
  return fmt::format(
      "  {:<6} {:>4.0f}% {:>11} {:>11} {:>11} {:>11} {:>7.0f} {:>7.0f} {:>7.0f} {:>11}\n", name,
      busy, share(load.by_class[0]), share(load.by_class[1]), share(load.by_class[2]),
      share(load.by_class[3]), load.budget_ms, load.limits_ms, load.empty_ms, share(load.wasted));
}

}  // namespace

// The slots are sized once, and the record functions ignore a worker index beyond them.
WorkerTrace::WorkerTrace(std::size_t workers, WorkerTracing tracing)
    : enabled_(tracing == WorkerTracing::On) {
  done_.workers = workers;
  running_.resize(workers);
  waiting_.resize(workers);
}

void WorkerTrace::close_wait(std::size_t worker, Instant at) {
  std::optional<TracedWait>& open = waiting_[worker];
  if (!open) return;
  open->ended = at;
  append_kept(done_.waits, std::move(*open), done_.forgotten);
  // Moving the value out leaves the optional engaged; without the reset the same wait would be
  // closed a second time.
  open.reset();
}

void WorkerTrace::record_taken(std::size_t worker, std::uint64_t item, DecodeKind kind, FitMode rep,
                               bool preview) {
  // Read before the lock, so time spent waiting for the mutex does not shift the instant.
  const Instant now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (worker >= running_.size()) return;
  // The wait ends at the very instant the job is taken, which leaves no gap between the two
  // entries.
  close_wait(worker, now);
  running_[worker] = TracedJob{.worker = worker,
                               .item = item,
                               .kind = kind,
                               .rep = rep,
                               .preview = preview,
                               .taken = now,
                               .ended = now,
                               .end = JobEnd::Running};
}

void WorkerTrace::record_ended(std::size_t worker, JobEnd end) {
  const Instant now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // An end without a job under way is ignored.
  if (worker >= running_.size() || !running_[worker]) return;
  TracedJob job = std::move(*running_[worker]);
  running_[worker].reset();
  job.ended = now;
  job.end = end;
  append_kept(done_.jobs, std::move(job), done_.forgotten);
}

void WorkerTrace::record_waiting(std::size_t worker, WorkerWait reason) {
  const Instant now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (worker >= waiting_.size()) return;
  // Keeps the original start, so repeated wake-ups add up to one long wait. Another reason closes
  // it and opens the next at the same instant.
  if (waiting_[worker] && waiting_[worker]->reason == reason) return;
  close_wait(worker, now);
  waiting_[worker] = TracedWait{.worker = worker, .reason = reason, .began = now, .ended = now};
}

// The open entries are closed only in the copy. The trace keeps them open, so a later snapshot
// shows the same job or wait with a later end.
WorkerTraceRecord WorkerTrace::snapshot() const {
  const Instant now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  WorkerTraceRecord record = done_;
  for (const auto& job : running_) {
    if (!job) continue;
    record.jobs.push_back(*job);
    record.jobs.back().ended = now;
  }
  for (const auto& wait : waiting_) {
    if (!wait) continue;
    record.waits.push_back(*wait);
    record.waits.back().ended = now;
  }
  return record;
}

// The representation matters for main-view images alone; thumbnails and posters keep their class
// whatever it is.
JobClass job_class(DecodeKind kind, FitMode rep) {
  switch (kind) {
    case DecodeKind::Image:
      return rep == FitMode::Fit ? JobClass::Fit : JobClass::Full;
    case DecodeKind::Thumbnail:
      return JobClass::Thumbnail;
    case DecodeKind::Poster:
      return JobClass::Poster;
  }
  return JobClass::Fit;
}

std::vector<WorkerLoad> worker_loads(const WorkerTraceRecord& trace, Instant from, Instant to) {
  std::vector<WorkerLoad> loads(trace.workers);
  for (const TracedJob& job : trace.jobs) {
    if (job.worker >= loads.size() || !job_in_window(job, from, to)) continue;
    WorkerLoad& load = loads[job.worker];
    if (job.end == JobEnd::CancelledBefore) {
      ++load.skipped;
      continue;
    }
    const double ms = overlap_ms(job.taken, job.ended, from, to);
    WorkerLoad::Share& share =
        load.by_class[static_cast<std::size_t>(job_class(job.kind, job.rep))];
    ++share.jobs;
    share.ms += ms;
    load.busy_ms += ms;
    // Wasted time is already in by_class and busy_ms, so it is a part of the busy time and must
    // not be added to it.
    if (job.end == JobEnd::CancelledAfter) {
      ++load.wasted.jobs;
      load.wasted.ms += ms;
    }
  }
  for (const TracedWait& wait : trace.waits) {
    if (wait.worker >= loads.size()) continue;
    // Waits need no window test: one outside adds 0 ms, and waits are not counted by number.
    const double ms = overlap_ms(wait.began, wait.ended, from, to);
    WorkerLoad& load = loads[wait.worker];
    switch (wait.reason) {
      case WorkerWait::Budget:
        load.budget_ms += ms;
        break;
      case WorkerWait::Limits:
        load.limits_ms += ms;
        break;
      case WorkerWait::Empty:
        load.empty_ms += ms;
        break;
    }
  }
  return loads;
}

// Without workers or entries there is no text, which lets the timing report drop the section.
std::string format_worker_trace(const WorkerTraceRecord& trace, const StepTimeline& steps) {
  if (trace.workers == 0 || (trace.jobs.empty() && trace.waits.empty())) return {};
  const std::optional<Window> window = report_window(trace, steps);
  if (!window) return {};
  const double window_ms = duration_ms(window->to - window->from);
  const std::vector<WorkerLoad> loads = worker_loads(trace, window->from, window->to);
  WorkerLoad pool;
  for (const WorkerLoad& load : loads) {
    for (std::size_t c = 0; c < kJobClasses; ++c) {
      pool.by_class[c].jobs += load.by_class[c].jobs;
      pool.by_class[c].ms += load.by_class[c].ms;
    }
    pool.busy_ms += load.busy_ms;
    pool.budget_ms += load.budget_ms;
    pool.limits_ms += load.limits_ms;
    pool.empty_ms += load.empty_ms;
    pool.wasted.jobs += load.wasted.jobs;
    pool.wasted.ms += load.wasted.ms;
    pool.skipped += load.skipped;
  }
  std::string text = fmt::format(
      "decode workers ({}, ms over the {:.0f} ms {}; cancelled before running: {}", loads.size(),
      window_ms,
      window->held ? "from the first step's key to the last step's frame" : "of the trace",
      pool.skipped);
  if (trace.forgotten != 0) text += fmt::format("; {} oldest entries forgotten", trace.forgotten);
  text += ")\n";
  text += fmt::format("  {:<6} {:>5} {:>11} {:>11} {:>11} {:>11} {:>7} {:>7} {:>7} {:>11}\n",
                      "worker", "busy", "fit n/ms", "full n/ms", "thumb n/ms", "poster n/ms",
                      "budget", "limits", "idle", "wasted n/ms");
  for (std::size_t i = 0; i < loads.size(); ++i) {
    text += load_line(std::to_string(i), loads[i], window_ms);
  }
  // Two workers busy for 100 and 20 ms of a 100 ms window make 120 of 200 ms, so 60%.
  text += load_line("pool", pool, window_ms * static_cast<double>(loads.size()));
  return text;
}

}  // namespace rk::app
