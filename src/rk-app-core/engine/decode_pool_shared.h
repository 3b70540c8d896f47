#pragma once
// Inside the decode pool: the state its workers, its handle and every outstanding BudgetPermit
// share, and the job record. Not for use outside the pool's own files.
//
// `mutex` guards queue, inflight, bytes_reserved, speculative_running, foreground_running,
// epoch, content_gen and shutdown. `outstanding_permits`, `live_workers`, `idle_waits` and
// `waiting_workers` are atomics read without it; `trace` guards itself. Every wake-up of `wake`
// is a wake-all.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "rk-app-core/engine/decode_functions.h"
#include "rk-app-core/engine/decode_request.h"
#include "rk-app-core/engine/decode_result.h"
#include "rk-app-core/engine/worker_trace.h"
#include "rk-platform/channel.h"
#include "rk-source/item_source.h"

namespace rk::app {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct DecodeJob {
  std::optional<PosterHint> poster_hint;
  std::uint64_t item = 0;
  DecodeKind kind = DecodeKind::Image;
  FitMode rep = FitMode::Fit;
  DecodeTarget target;
  bool preview = false;
  std::uint64_t epoch = 0;         // of the hand-over that queued it
  std::uint64_t wanted_epoch = 0;  // of the latest hand-over that refreshed it (Poster)
  std::uint64_t content_gen = 0;
  rk::source::SourceHandle source;
  CancelFlag cancel;           // the same object as its inflight entry's
  std::uint32_t priority = 0;  // position in the latest wanted list; lower runs first
  bool speculative = false;    // Poster: its request was not needed now
  bool foreground = false;     // Poster: for what is shown now
  // The item's bytes the run reads and holds (its size when the source knows it), counted in
  // bytes_reserved while it runs.
  std::uint64_t input_bytes = 0;

  DecodeKey key() const { return {item, kind, rep}; }
  bool counts_speculative() const {
    return kind == DecodeKind::Thumbnail || (kind == DecodeKind::Poster && speculative);
  }
};

struct InflightEntry {
  CancelFlag cancel;
  std::uint64_t content_gen = 0;
};

// Foreground poster selections running at once.
inline constexpr std::uint64_t kForegroundLimit = 2;

struct DecodePoolShared {
  DecodePoolShared(std::uint64_t budget_bytes, std::uint64_t speculative_cap, DecodeFn decode,
                   PosterFn poster, std::size_t workers, WorkerTracing tracing)
      : decode_fn(std::move(decode)),
        poster_fn(std::move(poster)),
        budget(budget_bytes),
        speculative_limit(speculative_cap),
        trace(workers, tracing) {}

  const DecodeFn decode_fn;
  const PosterFn poster_fn;

  std::mutex mutex;
  std::condition_variable wake;
  std::vector<DecodeJob> queue;  // no meaningful order; a taken job's place gets the last one
  // One entry per queued or running job.
  std::unordered_map<DecodeKey, InflightEntry> inflight;
  // The bytes of unreleased results and the input bytes of the running jobs.
  std::uint64_t bytes_reserved = 0;
  std::uint64_t speculative_running = 0;
  std::uint64_t foreground_running = 0;
  std::uint64_t epoch = 0;
  std::uint64_t content_gen = 0;
  bool shutdown = false;

  const std::uint64_t budget;
  const std::uint64_t speculative_limit;
  std::atomic<std::uint64_t> outstanding_permits{0};
  std::atomic<std::size_t> live_workers{0};
  // Counted under `mutex` each time a worker found nothing it may start and went to wait.
  std::atomic<std::uint64_t> idle_waits{0};
  std::atomic<std::size_t> waiting_workers{0};  // changed under `mutex`
  // What each worker did against time, when the pool was made with tracing on.
  WorkerTrace trace;

  // Removes the job's inflight entry only when it is still this job's (same flag object); an
  // entry a later hand-over replaced is left alone. Caller holds `mutex`.
  void finish_inflight(const DecodeJob& job);
};

// The body of every worker thread (`worker` is its index, 0 to workers - 1): runs until shutdown
// or until the results channel has lost its receiver.
void decode_worker_loop(const std::shared_ptr<DecodePoolShared>& shared, std::size_t worker,
                        rk::platform::Sender<DecodeResult> results);

}  // namespace rk::app
