#include "rk-app-core/engine/decode_pool.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "rk-app-core/engine/decode_pool_shared.h"
#include "rk-core/saturating.h"

namespace rk::app {

std::size_t decode_worker_count(std::optional<unsigned> logical_processors) {
  if (!logical_processors) return 4;
  const unsigned spare = *logical_processors > 0 ? *logical_processors - 1 : 0;
  return std::clamp<std::size_t>(spare, 2, 8);
}

DecodePool::DecodePool(std::size_t workers, std::uint64_t budget, DecodeFn decode_fn,
                       PosterFn poster_fn, WorkerTracing tracing) {
  const std::size_t count = std::max<std::size_t>(workers, 1);
  shared_ = std::make_shared<DecodePoolShared>(
      std::max<std::uint64_t>(budget, 1),
      std::max<std::uint64_t>(rk::core::saturating_sub(count, 2), 1), std::move(decode_fn),
      std::move(poster_fn), count, tracing);
  auto channel = rk::platform::Channel<DecodeResult>::unbounded();
  results_ = std::move(channel.receiver);
  workers_.reserve(count);
  // The workers decode ahead in the background: a picture the main thread decodes itself to show
  // at once (the first of a listing, say) and the frames it draws come first.
  for (std::size_t i = 0; i < count; ++i) {
    workers_.push_back(
        rk::platform::spawn_thread({.name = "rk-decode", .background = true},
                                   [shared = shared_, i, sender = channel.sender]() mutable {
                                     decode_worker_loop(shared, i, std::move(sender));
                                   }));
  }
}

DecodePool::~DecodePool() {
  {
    // Nothing is wanted any more: every running decode is told to stop, so the join below waits
    // for the next cancel check of each, not for its end; queued jobs never start.
    std::lock_guard lock(shared_->mutex);
    shared_->shutdown = true;
    for (auto& [key, entry] : shared_->inflight) entry.cancel->store(true);
  }
  shared_->wake.notify_all();
  for (auto& worker : workers_) worker.join();
}

std::uint64_t DecodePool::speculative_limit() const { return shared_->speculative_limit; }

std::size_t DecodePool::live_workers() const { return shared_->live_workers.load(); }

std::uint64_t DecodePool::idle_waits() const { return shared_->idle_waits.load(); }

std::size_t DecodePool::waiting_workers() const { return shared_->waiting_workers.load(); }

WorkerTraceRecord DecodePool::worker_trace() const { return shared_->trace.snapshot(); }

bool DecodePool::has_pending_work() const {
  if (shared_->outstanding_permits.load() != 0) return true;
  std::lock_guard lock(shared_->mutex);
  return !shared_->queue.empty() || !shared_->inflight.empty();
}

void DecodePool::retarget(std::uint64_t epoch, std::uint64_t content_gen,
                          rk::source::SourceHandle source,
                          std::span<const DecodeRequest> requests) {
  // The wanted map, built before locking: key -> its last position and last request.
  wanted_.clear();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    wanted_.push_back({requests[i].key(), static_cast<std::uint32_t>(i), i});
  }
  std::stable_sort(wanted_.begin(), wanted_.end(),
                   [](const Wanted& a, const Wanted& b) { return a.key < b.key; });
  // Of equal keys the last occurrence stands last in its run: keep that one.
  auto last = wanted_.begin();
  for (auto it = wanted_.begin(); it != wanted_.end(); ++it) {
    if (last != wanted_.begin() && (last - 1)->key == it->key) {
      *(last - 1) = *it;
    } else {
      *last++ = *it;
    }
  }
  wanted_.erase(last, wanted_.end());
  const auto find_wanted = [this](const DecodeKey& key) -> const Wanted* {
    const auto it = std::lower_bound(wanted_.begin(), wanted_.end(), key,
                                     [](const Wanted& w, const DecodeKey& k) { return w.key < k; });
    return it != wanted_.end() && it->key == key ? &*it : nullptr;
  };

  DecodePoolShared& s = *shared_;
  std::vector<DecodeJob> dropped;  // released after unlocking
  bool startable = false;
  {
    std::lock_guard lock(s.mutex);
    const auto drop_queued_if = [&](auto&& condition) {
      auto keep = std::stable_partition(s.queue.begin(), s.queue.end(),
                                        [&](const DecodeJob& job) { return !condition(job); });
      std::move(keep, s.queue.end(), std::back_inserter(dropped));
      s.queue.erase(keep, s.queue.end());
    };

    if (content_gen != s.content_gen) {
      // New content: everything is stale.
      for (auto& [key, entry] : s.inflight) entry.cancel->store(true);
      s.inflight.clear();
      drop_queued_if([](const DecodeJob&) { return true; });
      s.content_gen = content_gen;
      s.epoch = epoch;
    } else if (epoch != s.epoch) {
      // A new viewport: only the screen-sized main-view images were made for the old one.
      const auto screen_sized = [](const DecodeKey& key) {
        return key.kind == DecodeKind::Image && key.rep == FitMode::Fit;
      };
      std::erase_if(s.inflight, [&](auto& pair) {
        if (!screen_sized(pair.first)) return false;
        pair.second.cancel->store(true);
        return true;
      });
      drop_queued_if([&](const DecodeJob& job) { return screen_sized(job.key()); });
      s.epoch = epoch;
    }

    for (auto& [key, entry] : s.inflight) {
      if (!find_wanted(key) || entry.content_gen != content_gen) entry.cancel->store(true);
    }
    drop_queued_if([&](const DecodeJob& job) {
      return !find_wanted(job.key()) || job.content_gen != content_gen;
    });
    // A running job cancelled above loses its entry even when its key is wanted again, so that
    // a fresh job is queued for the key below; the old run's finish leaves the new entry alone.
    std::erase_if(s.inflight, [&](const auto& pair) {
      const auto& [key, entry] = pair;
      if (!find_wanted(key) || entry.content_gen != content_gen) return true;
      if (!entry.cancel->load()) return false;
      return std::none_of(s.queue.begin(), s.queue.end(),
                          [&](const DecodeJob& job) { return job.key() == key; });
    });

    for (DecodeJob& job : s.queue) {
      const Wanted* w = find_wanted(job.key());
      job.priority = w->position;
      if (job.kind != DecodeKind::Poster) continue;
      const DecodeRequest& request = requests[w->request];
      job.target = request.target;
      job.wanted_epoch = epoch;
      job.speculative = !request.needed;
      if (request.poster_hint) job.poster_hint = request.poster_hint;
      job.foreground = request.foreground || job.poster_hint.has_value();
    }

    if (source) {
      for (const DecodeRequest& request : requests) {
        const DecodeKey key = request.key();
        if (s.inflight.contains(key)) continue;
        auto flag = std::make_shared<std::atomic<bool>>(false);
        s.inflight[key] = InflightEntry{flag, content_gen};
        const bool poster = request.kind == DecodeKind::Poster;
        s.queue.push_back(DecodeJob{
            .poster_hint = request.poster_hint,
            .item = request.item,
            .kind = request.kind,
            .rep = key.rep,
            .target = request.target,
            .preview = request.preview,
            .epoch = epoch,
            .wanted_epoch = epoch,
            .content_gen = content_gen,
            .source = source,
            .cancel = std::move(flag),
            .priority = find_wanted(key)->position,
            .speculative = poster && !request.needed,
            .foreground = poster && request.foreground,
            .input_bytes = source->item_size(request.item).value_or(0),
        });
      }
    }
    startable = !s.queue.empty() && s.bytes_reserved < s.budget;
  }
  // Waking the workers costs the main thread a system call and a scramble for the lock; when no
  // worker could start anything now there is nobody to wake.
  if (startable) s.wake.notify_all();
}

}  // namespace rk::app
