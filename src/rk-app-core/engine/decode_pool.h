#pragma once
// The DecodePool: worker threads that decode what the engine wants, most wanted first, within a
// byte budget. The main thread never hands it single jobs: each prefetch refresh hands over the
// whole wanted list, and `retarget` turns the difference into cancellations, new priorities and
// new jobs. Stale work is recognised by two generation values: a new content_gen cancels every
// job, a new epoch only the screen-sized main-view images (made for the old viewport).
//
// Limits: at most 2 foreground poster selections and max(workers - 2, 1) speculative jobs
// (thumbnails, poster selections not needed now) run at once; main-view images are limited only
// by the workers and the budget. The budget counts what decoding holds: the bytes of unreleased
// results, and while a job runs the item bytes it reads (the item's size, when its source knows
// it: an archive member). No job starts while they have reached the budget; one job or result
// may carry them past it.
//
// Threads: the handle (retarget, has_pending_work, results) belongs to the main thread. The
// workers report only through the results channel; a cancelled job sends nothing. Dropping the
// receiver ends each worker after at most one more job; dropping the pool cancels every queued
// and running job and joins the workers (a running work function is waited for until it next
// looks at its cancel flag, which a decode does within a fraction of a second; queued jobs never
// start).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rk-app-core/engine/decode_functions.h"
#include "rk-app-core/engine/decode_request.h"
#include "rk-app-core/engine/decode_result.h"
#include "rk-app-core/engine/worker_trace.h"
#include "rk-platform/channel.h"
#include "rk-platform/thread.h"
#include "rk-source/item_source.h"

namespace rk::app {

struct DecodePoolShared;

// 512 MiB of decoded pixels waiting for the main thread.
inline constexpr std::uint64_t kDecodeBudget = 536'870'912;

// clamp(logical processors - 1, 2, 8), leaving one processor to the main thread; 4 when the
// count is unknown.
std::size_t decode_worker_count(std::optional<unsigned> logical_processors);

class DecodePool {
 public:
  // max(workers, 1) threads; the budget is at least 1 byte. With tracing on, the workers record
  // their jobs and waits against time (worker_trace).
  DecodePool(std::size_t workers, std::uint64_t budget, DecodeFn decode_fn, PosterFn poster_fn,
             WorkerTracing tracing = WorkerTracing::Off);
  ~DecodePool();
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  // Replaces the wanted set with `requests` (most wanted first) of `source`, under the engine's
  // current epoch and content_gen. An empty list cancels everything; without a source nothing
  // new is queued.
  void retarget(std::uint64_t epoch, std::uint64_t content_gen, rk::source::SourceHandle source,
                std::span<const DecodeRequest> requests);

  // A result is out with its permit, or a job is queued or running.
  bool has_pending_work() const;

  // The receiving end of the results; the main thread drains it without blocking.
  rk::platform::Receiver<DecodeResult>& results() { return results_; }

  std::size_t worker_count() const { return workers_.size(); }
  std::uint64_t speculative_limit() const;
  // Workers still running their loop.
  std::size_t live_workers() const;
  // How often a worker found nothing it may start and went to wait (a test can tell from it
  // that every worker has looked at the queue since a retarget).
  std::uint64_t idle_waits() const;
  // Workers waiting for something they may start.
  std::size_t waiting_workers() const;
  // What the workers did so far; empty unless the pool was made with tracing on. Any thread.
  WorkerTraceRecord worker_trace() const;

 private:
  std::shared_ptr<DecodePoolShared> shared_;
  rk::platform::Receiver<DecodeResult> results_;
  std::vector<rk::platform::Thread> workers_;
  // The wanted map of the last retarget, kept to reuse its storage.
  struct Wanted {
    DecodeKey key;
    std::uint32_t position;
    std::size_t request;
  };
  std::vector<Wanted> wanted_;
};

}  // namespace rk::app
