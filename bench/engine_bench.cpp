// The viewer engine's hot paths, each beside what it competes with in the same run:
// - the decode pool's retarget with 64 wanted keys against 500 queued jobs, and the steady
//   per-step retarget (the main thread pays it at every step; a 60 Hz frame is 16.7 ms);
// - the prefetch plan and the ring's admission work of one navigation step at 100,000 items;
// - one prefetch refresh and one drain of 64 waiting results at 64 slots over 100,000 items (the
//   application core's main-thread work, without a renderer), each beside one plan build of the
//   same size measured in the same loop;
// - one frame tick at rest with 64 resident slots, and one that applies a decode result, each
//   beside the same loop's plan build (and the engine's busy test, or the idle tick);
// - decode throughput of 24 MP JPEG previews (DCT-scaled into 1920 x 1080) through the pool at
//   2, 4 and 8 workers and at the viewer's own count, against the same decodes on plain threads,
//   one per core, started before the timing as the pool's workers are; the two alternate in each
//   iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-core/prefetch_plan.h"
#include "rk-core/prefetch_ring.h"
#include "rk-core/ring_sizing.h"
#include "photo_fixture.h"
#include "rk-platform/system_info.h"

namespace {

using namespace rk::app;
using rk::core::FitMode;
using rk::core::Playlist;
using rk::core::PrefetchPlan;
using rk::core::PrefetchRing;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kItems = 100'000;

std::shared_ptr<rk::app::testing::TestItemSource> named_items(std::uint64_t count,
                                                              const rk::source::Bytes& bytes) {
  std::vector<rk::app::testing::TestItem> items;
  items.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    items.push_back({"IMG_" + std::to_string(i) + ".jpg", bytes, {}, false});
  }
  return std::make_shared<rk::app::testing::TestItemSource>(std::move(items));
}

std::vector<DecodeRequest> fit_requests(std::uint64_t first, std::uint64_t count) {
  std::vector<DecodeRequest> list;
  for (std::uint64_t i = first; i < first + count; ++i) {
    DecodeRequest r;
    r.item = i;
    r.target = DecodeTarget::box(1920, 1080);
    r.preview = true;
    r.needed = true;
    list.push_back(r);
  }
  return list;
}

// A pool whose workers never start anything: one 4-byte result is held against a 1-byte
// budget, so a retarget's cost is measured alone.
struct StalledPool {
  StalledPool()
      : source(named_items(kItems, {})),
        pool(4, 1,
             [](auto&&...) -> std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> {
               rk::decode::DecodedImage image;
               image.pixels = rk::decode::PixelBuffer(4);
               return image;
             },
             {}) {
    pool.retarget(1, 1, source, fit_requests(kItems - 1, 1));
    held = std::move(*pool.results().recv());
  }
  rk::source::SourceHandle source;
  DecodePool pool;
  DecodeResult held;
};

void BM_Retarget64WantedAgainst500Queued(benchmark::State& state) {
  StalledPool stalled;
  const auto five_hundred = fit_requests(0, 500);
  const auto sixty_four = fit_requests(0, 64);
  std::uint64_t gen = 2;
  for (auto _ : state) {
    state.PauseTiming();
    stalled.pool.retarget(1, ++gen, stalled.source, five_hundred);
    state.ResumeTiming();
    stalled.pool.retarget(1, gen, stalled.source, sixty_four);
  }
}
BENCHMARK(BM_Retarget64WantedAgainst500Queued)->Unit(benchmark::kMicrosecond);

void BM_RetargetOneStepWith64Wanted(benchmark::State& state) {
  StalledPool stalled;
  std::vector<std::vector<DecodeRequest>> steps;
  for (std::uint64_t s = 0; s < 256; ++s) steps.push_back(fit_requests(s, 64));
  stalled.pool.retarget(1, 2, stalled.source, steps[0]);
  std::size_t i = 0;
  for (auto _ : state) {
    i = (i + 1) % steps.size();
    if (i == 0) {
      state.PauseTiming();
      stalled.pool.retarget(1, 2, stalled.source, steps[0]);
      state.ResumeTiming();
      continue;
    }
    stalled.pool.retarget(1, 2, stalled.source, steps[i]);
  }
}
BENCHMARK(BM_RetargetOneStepWith64Wanted)->Unit(benchmark::kMicrosecond);

void BM_PlanBuild100kForward(benchmark::State& state) {
  Playlist playlist(kItems, kItems / 2, 42);
  const auto reach = rk::core::plan_reach(64);
  for (auto _ : state) {
    playlist.current = (playlist.current + 1) % kItems;
    benchmark::DoNotOptimize(PrefetchPlan::build(playlist, reach.ahead, reach.behind, false));
  }
}
BENCHMARK(BM_PlanBuild100kForward);

void BM_PlanBuild100kRandomMidPermutation(benchmark::State& state) {
  Playlist playlist(kItems, 0, 42);
  playlist.step_random();
  const auto reach = rk::core::plan_reach(64);
  for (auto _ : state) {
    playlist.shuffle_pos = (playlist.shuffle_pos + 1) % (kItems - 100);
    playlist.current = playlist.order.order[playlist.shuffle_pos];
    benchmark::DoNotOptimize(PrefetchPlan::build(playlist, reach.ahead, reach.behind, false));
  }
}
BENCHMARK(BM_PlanBuild100kRandomMidPermutation);

// At the end of a permutation the plan also builds the next one (once per 100,000 steps).
void BM_PlanBuild100kRandomAtPermutationEnd(benchmark::State& state) {
  Playlist playlist(kItems, 0, 42);
  playlist.step_random();
  playlist.shuffle_pos = kItems - 2;
  const auto reach = rk::core::plan_reach(64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PrefetchPlan::build(playlist, reach.ahead, reach.behind, false));
  }
}
BENCHMARK(BM_PlanBuild100kRandomAtPermutationEnd)->Unit(benchmark::kMicrosecond);

// One navigation step's ring work at 100,000 items and 64 slots of 1920 x 1080 screens: the
// plan, then for each planned item the admission test, the reservation and the confirmation of
// what is not resident yet, and the pin of the current item's slot.
void BM_RingAdmissionStep100k(benchmark::State& state) {
  constexpr std::uint64_t kScreen = 1920ull * 1080 * 4;
  Playlist playlist(kItems, 0, 42);
  PrefetchRing ring(64, rk::core::kRingByteBudget);
  const auto reach = rk::core::plan_reach(64);
  std::uint64_t admitted = 0;
  for (auto _ : state) {
    playlist.current = (playlist.current + 1) % kItems;
    const PrefetchPlan plan = PrefetchPlan::build(playlist, reach.ahead, reach.behind, false);
    for (std::uint64_t item : plan.items()) {
      if (ring.lookup(item, FitMode::Fit)) continue;
      if (ring.is_refused(item, FitMode::Fit) ||
          !ring.can_admit(item, FitMode::Fit, kScreen, plan.items())) {
        continue;
      }
      if (auto r = ring.reserve(item, 1, FitMode::Fit, 1, kScreen, plan.items())) {
        ring.mark_resident(item, r->slot, 1, FitMode::Fit, 1);
        ++admitted;
      }
    }
    ring.set_pinned(ring.lookup(playlist.current, FitMode::Fit));
  }
  state.counters["admitted_per_step"] =
      benchmark::Counter(static_cast<double>(admitted), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RingAdmissionStep100k);

// The application core over 100,000 items with a 1920 x 1080 viewport: 64 ring slots. No
// decode pool and no renderer: what is timed is the core's own work on the main thread.
std::unique_ptr<AppCore> core_at_100k() {
  rk::source::OpenedSource start;
  start.source = named_items(kItems, {});
  auto core = std::make_unique<AppCore>(Settings{}, default_keymap(), std::move(start), nullptr,
                                        Clock::now());
  core->fit_viewport = Viewport{1920, 1080};
  core->rebuild_ring(false);
  return core;
}

double elapsed_us(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One plan build over the core's playlist, the yardstick each core benchmark prints beside
// its own figure.
double plan_build_us(const AppCore& core, const rk::core::PlanReach& reach) {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(PrefetchPlan::build(core.playlist, reach.ahead, reach.behind, false));
  return elapsed_us(start);
}

// A decoded 1920 x 1080 Fit of `item` as the pool would send it, its pixels a token 64 bytes
// (nothing uploads them).
DecodeResult current_fit_result(const AppCore& core, std::uint64_t item) {
  rk::decode::DecodedImage image;
  image.pixels = rk::decode::PixelBuffer(64);
  image.width = image.full_width = 1920;
  image.height = image.full_height = 1080;
  return rk::app::testing::result_for(core, item, FitMode::Fit, std::move(image));
}

// Resident Fit entries for every planned item, as the drain leaves them once the plan landed.
void land_plan(AppCore& core) {
  for (const std::uint64_t item : core.plan()) {
    if (core.ring.lookup(item, FitMode::Fit)) continue;
    if (auto r = core.ring.reserve(item, core.content_gen, FitMode::Fit, core.epoch,
                                   1920ull * 1080 * 4, core.plan())) {
      core.ring.mark_resident(item, r->slot, core.content_gen, FitMode::Fit, core.epoch);
    }
  }
}

// One navigation step forward: the refresh with the plan resident but for the new item at its
// front, beside the plan build alone.
void BM_PrefetchRefreshStep100k(benchmark::State& state) {
  auto core = core_at_100k();
  core->refresh_prefetch();
  land_plan(*core);
  const auto reach = rk::core::plan_reach(64);
  double refresh_us = 0;
  double plan_us = 0;
  for (auto _ : state) {
    core->playlist.current = (core->playlist.current + 1) % kItems;
    core->target = core->playlist.current;
    auto start = Clock::now();
    core->refresh_prefetch();
    const double refresh = elapsed_us(start);
    plan_us += plan_build_us(*core, reach);
    refresh_us += refresh;
    state.SetIterationTime(refresh / 1e6);
    land_plan(*core);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["refresh_us"] = refresh_us / runs;
  state.counters["plan_build_us"] = plan_us / runs;
  state.counters["wanted"] = static_cast<double>(core->last_wanted.size());
}
BENCHMARK(BM_PrefetchRefreshStep100k)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 64 results waiting for a fresh ring: stale test, sort by the plan, two landings, 62 deferred.
void BM_Drain64WaitingAt64Slots100k(benchmark::State& state) {
  auto core = core_at_100k();
  core->refresh_prefetch();
  const std::vector<std::uint64_t> plan(core->plan().begin(), core->plan().end());
  const auto reach = rk::core::plan_reach(64);
  double drain_us = 0;
  double plan_us = 0;
  for (auto _ : state) {
    core->ring = PrefetchRing(64, rk::core::kRingByteBudget);
    core->displayed.reset();
    core->item_infos.clear();
    core->pending_results.clear();
    for (auto it = plan.rbegin(); it != plan.rend(); ++it) {
      core->pending_results.push_back(current_fit_result(*core, *it));
    }
    auto start = Clock::now();
    core->drain_decode_results();
    const double drain = elapsed_us(start);
    plan_us += plan_build_us(*core, reach);
    drain_us += drain;
    state.SetIterationTime(drain / 1e6);
    if (core->pending_results.size() != plan.size() - 2) state.SkipWithError("not two landings");
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["drain_us"] = drain_us / runs;
  state.counters["plan_build_us"] = plan_us / runs;
}
BENCHMARK(BM_Drain64WaitingAt64Slots100k)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The core with its plan resident in 64 slots and the current item on screen: the state the
// loop sleeps in.
std::unique_ptr<AppCore> core_at_rest() {
  auto core = core_at_100k();
  core->refresh_prefetch();
  land_plan(*core);
  core->show_current_if_resident();
  core->shell_requests.clear();
  return core;
}

// One frame tick with nothing to do (it must ask for no wake-up), beside the engine's busy test
// alone and one plan build, measured in the same loop.
void BM_TickIdleAt64Slots(benchmark::State& state) {
  auto core = core_at_rest();
  const auto reach = rk::core::plan_reach(64);
  double tick_us = 0;
  double busy_us = 0;
  double plan_us = 0;
  for (auto _ : state) {
    core->frame_time += std::chrono::milliseconds(1);
    auto start = Clock::now();
    core->tick();
    const double tick = elapsed_us(start);
    start = Clock::now();
    benchmark::DoNotOptimize(core->engine_busy());
    busy_us += elapsed_us(start);
    plan_us += plan_build_us(*core, reach);
    tick_us += tick;
    state.SetIterationTime(tick / 1e6);
    const auto* wake = std::get_if<shell::SetWakeDeadline>(&core->shell_requests.back());
    if (!wake || wake->at) state.SkipWithError("an idle tick asked to be woken");
    core->shell_requests.clear();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["tick_us"] = tick_us / runs;
  state.counters["busy_test_us"] = busy_us / runs;
  state.counters["plan_build_us"] = plan_us / runs;
}
BENCHMARK(BM_TickIdleAt64Slots)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One frame tick that applies one decode result: a planned neighbour's Fit lands in the slot it
// was evicted from (no renderer: the upload itself is not part of it), then the loop rests.
// Beside the idle tick and one plan build in the same loop.
void BM_TickApplyingOneResultAt64Slots(benchmark::State& state) {
  auto core = core_at_rest();
  const auto reach = rk::core::plan_reach(64);
  const std::uint64_t item = core->plan()[5];
  double tick_us = 0;
  double idle_us = 0;
  double plan_us = 0;
  for (auto _ : state) {
    if (const auto slot = core->ring.lookup(item, FitMode::Fit)) core->ring.evict(*slot);
    core->pending_results.push_back(current_fit_result(*core, item));
    core->frame_time += std::chrono::milliseconds(1);
    auto start = Clock::now();
    core->tick();
    const double tick = elapsed_us(start);
    if (!core->ring.lookup(item, FitMode::Fit)) state.SkipWithError("the result did not land");
    core->frame_time += std::chrono::milliseconds(1);
    start = Clock::now();
    core->tick();
    idle_us += elapsed_us(start);
    plan_us += plan_build_us(*core, reach);
    tick_us += tick;
    state.SetIterationTime(tick / 1e6);
    core->shell_requests.clear();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["tick_us"] = tick_us / runs;
  state.counters["idle_tick_us"] = idle_us / runs;
  state.counters["plan_build_us"] = plan_us / runs;
}
BENCHMARK(BM_TickApplyingOneResultAt64Slots)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 24 MP, photograph-like (photo_fixture.h).
const rk::source::Bytes& big_jpeg() {
  static const rk::source::Bytes bytes = rk::bench::noisy_photo_jpeg(12345);
  return bytes;
}

// Plain threads, one per core, decoding items 0 .. jobs - 1 of a source, each pulling the next
// item. They are started once and wait between runs, so a run times the decoding alone.
class DirectDecoders {
 public:
  DirectDecoders(const rk::source::ItemSource& source, std::size_t threads)
      : source_(source), start_(threads + 1), finish_(threads + 1) {
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
  }
  ~DirectDecoders() {
    stop_ = true;
    start_.arrive_and_wait();
  }
  std::size_t threads() const { return threads_.size(); }

  bool run(std::uint64_t jobs) {
    jobs_ = jobs;
    next_ = 0;
    failed_ = false;
    start_.arrive_and_wait();
    finish_.arrive_and_wait();
    return !failed_;
  }

 private:
  void work() {
    const std::atomic<bool> never{false};
    for (;;) {
      start_.arrive_and_wait();
      if (stop_) return;
      for (std::uint64_t i = next_++; i < jobs_; i = next_++) {
        if (!decode_item(source_, i, DecodeTarget::box(1920, 1080), true, DecodeKind::Image,
                         never)) {
          failed_ = true;
        }
      }
      finish_.arrive_and_wait();
    }
  }

  const rk::source::ItemSource& source_;
  std::barrier<> start_;
  std::barrier<> finish_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> jobs_{0};
  std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> failed_{false};
  std::vector<std::jthread> threads_;  // last: they end before the barriers go
};

std::size_t core_count() { return rk::platform::logical_cpu_count().value_or(4); }

// The same decodes through the pool: the whole wanted list at once, results dropped as they
// arrive, as the main thread does after uploading them.
bool decode_through_pool(DecodePool& pool, const rk::source::SourceHandle& source,
                         std::uint64_t jobs, std::uint64_t content_gen) {
  pool.retarget(1, content_gen, source, fit_requests(0, jobs));
  bool ok = true;
  for (std::uint64_t i = 0; i < jobs; ++i) {
    auto result = pool.results().recv();
    ok = ok && result && result->image;
  }
  return ok;
}

// Each iteration runs both, in alternating order; the comparison is the median of the
// iterations' ratios, which a busy machine disturbs least. Argument 0 is the viewer's own count.
void BM_JpegPreviewsPoolVersusDirect(benchmark::State& state) {
  const std::size_t cores = core_count();
  const auto workers =
      state.range(0) == 0 ? decode_worker_count(cores) : static_cast<std::size_t>(state.range(0));
  const std::uint64_t jobs = 4 * cores;
  const auto source = named_items(jobs, big_jpeg());
  DecodePool pool(workers, kDecodeBudget, decode_item, {});
  DirectDecoders direct(*source, cores);
  std::uint64_t gen = 1;
  double pool_seconds = 0;
  double direct_seconds = 0;
  double pool_cpu = 0;
  double direct_cpu = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    // Wall time; the process CPU time beside it is less disturbed by other processes.
    const auto timed = [&](auto&& run, double& cpu_seconds) {
      const auto start = Clock::now();
      const std::clock_t cpu_start = std::clock();
      const bool ok = run();
      cpu_seconds += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
      return std::pair{ok, std::chrono::duration<double>(Clock::now() - start).count()};
    };
    const auto through_pool = [&] { return decode_through_pool(pool, source, jobs, ++gen); };
    const auto directly = [&] { return direct.run(jobs); };
    std::pair<bool, double> p, d;
    if (ratios.size() % 2 == 0) {
      p = timed(through_pool, pool_cpu);
      d = timed(directly, direct_cpu);
    } else {
      d = timed(directly, direct_cpu);
      p = timed(through_pool, pool_cpu);
    }
    if (!p.first || !d.first) state.SkipWithError("a decode failed");
    pool_seconds += p.second;
    direct_seconds += d.second;
    ratios.push_back(p.second / d.second);
  }
  std::sort(ratios.begin(), ratios.end());
  const double runs = static_cast<double>(state.iterations());
  state.counters["workers"] = static_cast<double>(workers);
  state.counters["direct_threads"] = static_cast<double>(direct.threads());
  state.counters["pool_ms"] = pool_seconds / runs * 1000.0;
  state.counters["direct_ms"] = direct_seconds / runs * 1000.0;
  state.counters["pool_vs_direct_pct"] = (ratios[ratios.size() / 2] - 1.0) * 100.0;
  state.counters["pool_decodes_per_s"] = static_cast<double>(jobs) * runs / pool_seconds;
  state.counters["direct_decodes_per_s"] = static_cast<double>(jobs) * runs / direct_seconds;
  state.counters["cpu_overhead_pct"] = (pool_cpu / direct_cpu - 1.0) * 100.0;
}
BENCHMARK(BM_JpegPreviewsPoolVersusDirect)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
