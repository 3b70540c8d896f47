// The decode pool's worker: take the most wanted job it may run, run it without the lock,
// reserve the result's bytes and send it.

#include <limits>
#include <mutex>
#include <utility>

#include "rk-app-core/engine/decode_pool_shared.h"
#include "rk-core/saturating.h"

namespace rk::app {

namespace {

using rk::core::saturating_sub;

// The answer of a pool made without a poster function.
constexpr std::string_view kNoPosterFunction = "poster selection is not available";

// The eligible job with the lowest priority, the first in queue order on ties; none when no
// job may start now.
std::optional<std::size_t> choose_job(const DecodePoolShared& s) {
  const bool speculative_room = s.speculative_running < s.speculative_limit;
  const bool foreground_room = s.foreground_running < kForegroundLimit;
  std::optional<std::size_t> best;
  std::uint32_t best_priority = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; i < s.queue.size(); ++i) {
    const DecodeJob& job = s.queue[i];
    if (!speculative_room && job.counts_speculative()) continue;
    if (!foreground_room && job.foreground) continue;
    if (!best || job.priority < best_priority) {
      best = i;
      best_priority = job.priority;
    }
  }
  return best;
}

DecodeJob take_job(DecodePoolShared& s, std::size_t at) {
  DecodeJob job = std::move(s.queue[at]);
  if (at + 1 != s.queue.size()) s.queue[at] = std::move(s.queue.back());
  s.queue.pop_back();
  return job;
}

struct RunCount {
  bool speculative = false;
  bool foreground = false;
  std::uint64_t input_bytes = 0;
};

// A running job counts against its limits, and the item bytes it reads against the budget, so
// that no further job starts while large members are being read.
void count_start(DecodePoolShared& s, RunCount c) {
  if (c.speculative) ++s.speculative_running;
  if (c.foreground) ++s.foreground_running;
  s.bytes_reserved = rk::core::saturating_add(s.bytes_reserved, c.input_bytes);
}

void count_end(DecodePoolShared& s, RunCount c) {
  if (c.speculative) s.speculative_running = saturating_sub(s.speculative_running, 1);
  if (c.foreground) s.foreground_running = saturating_sub(s.foreground_running, 1);
  s.bytes_reserved = saturating_sub(s.bytes_reserved, c.input_bytes);
}

// Runs the job's work function and builds its result without the permit.
DecodeResult run_job(const DecodePoolShared& s, const DecodeJob& job, std::uint64_t& bytes) {
  DecodeResult result;
  if (job.kind == DecodeKind::Poster) {
    result.image =
        std::unexpected(rk::decode::DecodeError::corrupt(std::string(kPosterPayloadText)));
    std::expected<PosterPayload, std::string> selection =
        s.poster_fn ? s.poster_fn(*job.source, job.item, job.target, !job.speculative,
                                  job.poster_hint, *job.cancel)
                    : std::unexpected(std::string(kNoPosterFunction));
    bytes = selection ? selection->pixel_bytes() : 0;
    result.poster = std::move(selection);
  } else {
    result.image =
        s.decode_fn(*job.source, job.item, job.target, job.preview, job.kind, *job.cancel);
    bytes = result.image ? result.image->pixels.size() : 0;
  }
  result.item = job.item;
  result.epoch = job.epoch;
  result.content_gen = job.content_gen;
  result.kind = job.kind;
  result.rep = job.rep;
  result.wanted_epoch = job.wanted_epoch;
  result.target = job.target;
  result.job_preview = job.preview;
  return result;
}

// Why a worker that found nothing it may start waits. Caller holds the mutex.
WorkerWait wait_reason(const DecodePoolShared& s) {
  if (s.queue.empty()) return WorkerWait::Empty;
  return s.bytes_reserved < s.budget ? WorkerWait::Limits : WorkerWait::Budget;
}

struct LiveWorker {
  explicit LiveWorker(DecodePoolShared& s) : shared(s) { ++shared.live_workers; }
  ~LiveWorker() { --shared.live_workers; }
  DecodePoolShared& shared;
};

}  // namespace

void DecodePoolShared::finish_inflight(const DecodeJob& job) {
  const auto found = inflight.find(job.key());
  if (found != inflight.end() && found->second.cancel == job.cancel) inflight.erase(found);
}

void decode_worker_loop(const std::shared_ptr<DecodePoolShared>& shared, std::size_t worker,
                        rk::platform::Sender<DecodeResult> results) {
  DecodePoolShared& s = *shared;
  const LiveWorker live(s);
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.shutdown) return;
    const auto chosen = s.bytes_reserved < s.budget ? choose_job(s) : std::optional<std::size_t>();
    if (!chosen) {
      if (s.trace.enabled()) s.trace.waiting(worker, wait_reason(s));
      s.idle_waits.fetch_add(1);
      s.waiting_workers.fetch_add(1);
      s.wake.wait(lock);
      s.waiting_workers.fetch_sub(1);
      continue;
    }
    DecodeJob job = take_job(s, *chosen);
    const RunCount counted{job.counts_speculative(), job.foreground, job.input_bytes};
    count_start(s, counted);
    lock.unlock();
    s.trace.job_taken(worker, job.item, job.kind, job.rep, job.preview);

    if (job.cancel->load()) {
      s.trace.job_ended(worker, JobEnd::CancelledBefore);
      lock.lock();
      s.finish_inflight(job);
      count_end(s, counted);
      lock.unlock();
      s.wake.notify_all();
      job = DecodeJob{};  // drops the source and the flag outside the lock
      lock.lock();
      continue;
    }

    std::uint64_t bytes = 0;
    DecodeResult result = run_job(s, job, bytes);
    result.finished = std::chrono::steady_clock::now();

    lock.lock();
    count_end(s, counted);
    if (job.cancel->load()) {
      s.trace.job_ended(worker, JobEnd::CancelledAfter);
      s.finish_inflight(job);
      lock.unlock();
      s.wake.notify_all();
      result = DecodeResult{};
      job = DecodeJob{};
      lock.lock();
      continue;
    }
    s.trace.job_ended(worker, JobEnd::Answered);
    s.outstanding_permits.fetch_add(1);
    s.bytes_reserved += bytes;
    // An answered job leaves before its answer goes out, a poster selection too: the engine
    // reads the answer before it next hands over a list, and what it asks for after that (the
    // chosen frame replayed at full size) is a new selection that must not wait for this worker.
    s.finish_inflight(job);
    lock.unlock();
    // Workers held back by a limit, or by the budget this job's input took, may start now.
    if (counted.speculative || counted.foreground || counted.input_bytes > bytes) {
      s.wake.notify_all();
    }

    result.permit = BudgetPermit(shared, bytes);
    // A send to a dropped receiver fails; the result dies with the failed send, giving its
    // bytes back, and this worker ends.
    if (!results.send(std::move(result))) return;
    job = DecodeJob{};
    lock.lock();
  }
}

}  // namespace rk::app
