/*
 * Checks the worker trace at three levels. Hand-made records with fixed instants test the window
 * sums and the exact report text, a WorkerTrace driven directly tests how waits join and end, and
 * real decode pools test what their workers record. The pool tests depend on thread timing, so
 * they compare order and identity rather than durations, and wait for the workers to settle where
 * the trace must be complete.
 */
#include "rk-app-core/engine/worker_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <tuple>
#include <variant>

#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/engine/decode_timings.h"
#include "rk-app-core/engine/scripted_work_test_support.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-app-core/engine/test_jpegs.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using Instant = TracedJob::Instant;

// Instants as milliseconds from an arbitrary origin.
Instant at(int ms) { return Instant{} + 1h + std::chrono::milliseconds(ms); }

// The item number stays 0, as the sums and the report do not use it. Times may be negative, for a
// start before the window.
TracedJob job(std::size_t worker, DecodeKind kind, FitMode rep, int from, int to,
              JobEnd end = JobEnd::Answered) {
  return {
      .worker = worker, .kind = kind, .rep = rep, .taken = at(from), .ended = at(to), .end = end};
}

TracedWait wait(std::size_t worker, WorkerWait reason, int from, int to) {
  return {.worker = worker, .reason = reason, .began = at(from), .ended = at(to)};
}

// Goes through the load field by field, so a failure names the one that differs; the trace scope
// adds the class index.
void expect_load(const WorkerLoad& got, const WorkerLoad& want) {
  for (std::size_t c = 0; c < kJobClasses; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(got.by_class[c].jobs, want.by_class[c].jobs);
    EXPECT_DOUBLE_EQ(got.by_class[c].ms, want.by_class[c].ms);
  }
  EXPECT_DOUBLE_EQ(got.busy_ms, want.busy_ms);
  EXPECT_DOUBLE_EQ(got.budget_ms, want.budget_ms);
  EXPECT_DOUBLE_EQ(got.limits_ms, want.limits_ms);
  EXPECT_DOUBLE_EQ(got.empty_ms, want.empty_ms);
  EXPECT_EQ(got.wasted.jobs, want.wasted.jobs);
  EXPECT_DOUBLE_EQ(got.wasted.ms, want.wasted.ms);
  EXPECT_EQ(got.skipped, want.skipped);
}

// One job in one class, with busy_ms set to the same time because it is the sum over the classes.
WorkerLoad in_class(JobClass c, double ms) {
  WorkerLoad load;
  load.by_class[static_cast<std::size_t>(c)] = {1, ms};
  load.busy_ms = ms;
  return load;
}

// Each entry alone on a two-worker trace, summed over the window 100..200 ms.
TEST(WorkerTrace, LoadsCountWhatLiesInsideTheWindow) {
  struct Case {
    const char* what;
    std::variant<TracedJob, TracedWait> entry;
    std::size_t worker;  // whose load gets it; the other's stays empty
    WorkerLoad want;
  };
  // The 10 ms are expected three times over: in the poster class, in busy_ms and in wasted.
  WorkerLoad wasted = in_class(JobClass::Poster, 10);
  wasted.wasted = {1, 10};
  // A skipped job adds to no class and to no time.
  WorkerLoad skipped;
  skipped.skipped = 1;
  WorkerLoad budget;
  budget.budget_ms = 30;
  // The wait of 50..300 covers the window, so it is cut to the window's own 100 ms.
  WorkerLoad across;
  across.empty_ms = 100;
  // Of the wait 190..400 the window holds 190..200, so 10 ms.
  WorkerLoad held;
  held.limits_ms = 10;
  // The cases at 100 and 200 pin the edges: a run that ends as the window begins or starts as it
  // ends must leave no job count behind, not just 0 ms.
  const Case cases[] = {
      {"a fit image across the window's start counts its part inside",
       job(0, DecodeKind::Image, FitMode::Fit, 50, 150), 0, in_class(JobClass::Fit, 50)},
      {"a full-size image across the window's end",
       job(0, DecodeKind::Image, FitMode::Original, 180, 260), 0, in_class(JobClass::Full, 20)},
      {"a thumbnail that ends as the window begins is left out",
       job(0, DecodeKind::Thumbnail, FitMode::Fit, 10, 100), 0, WorkerLoad{}},
      {"a poster selection that starts as the window ends is left out",
       job(0, DecodeKind::Poster, FitMode::Fit, 200, 250), 0, WorkerLoad{}},
      {"a run cancelled while it ran is busy and wasted",
       job(0, DecodeKind::Poster, FitMode::Fit, 120, 130, JobEnd::CancelledAfter), 0, wasted},
      {"a job cancelled before it ran is only counted",
       job(1, DecodeKind::Image, FitMode::Fit, 140, 140, JobEnd::CancelledBefore), 1, skipped},
      {"a job cancelled before it ran, before the window, is not",
       job(1, DecodeKind::Image, FitMode::Fit, 99, 99, JobEnd::CancelledBefore), 1, WorkerLoad{}},
      {"a job still running counts up to the window's end",
       job(1, DecodeKind::Image, FitMode::Fit, 100, 400, JobEnd::Running), 1,
       in_class(JobClass::Fit, 100)},
      {"a wait for the budget", wait(1, WorkerWait::Budget, 150, 180), 1, budget},
      {"an idle wait across the whole window", wait(0, WorkerWait::Empty, 50, 300), 0, across},
      {"a wait held back by the limits across the end", wait(0, WorkerWait::Limits, 190, 400), 0,
       held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerTraceRecord trace;
    trace.workers = 2;
    // The variant holds one of the two, so the record gets a single entry, in its jobs or in its
    // waits.
    if (const auto* j = std::get_if<TracedJob>(&c.entry)) trace.jobs.push_back(*j);
    if (const auto* w = std::get_if<TracedWait>(&c.entry)) trace.waits.push_back(*w);
    const std::vector<WorkerLoad> loads = worker_loads(trace, at(100), at(200));
    ASSERT_EQ(loads.size(), 2u);
    expect_load(loads[c.worker], c.want);
    // With two workers, 1 - c.worker is the other one; this catches an entry credited to the wrong
    // index.
    expect_load(loads[1 - c.worker], WorkerLoad{});
  }
}

// The key mark comes first and the frame mark last, the order the report reads its window from.
StepTimeline::Step step(std::uint64_t item, int key, int frame) {
  return {item, {{step_stage::kKey, at(key)}, {step_stage::kFrame, at(frame)}}};
}

// One line a worker and the pool's, over the steps' span (0..100 ms): worker 0 busy throughout,
// worker 1 waiting for the budget, decoding a thumbnail, then idle.
TEST(WorkerTrace, TheReportHasALineAWorkerAndThePools) {
  WorkerTraceRecord trace;
  trace.workers = 2;
  // Worker 0 gets 60 of its first 80 ms, as the run starts 20 ms before the window, and then 40
  // ms: 100% busy. Worker 1 has one run of 20 ms: 20%. The last job never ran and shows only in
  // the heading.
  trace.jobs = {job(0, DecodeKind::Image, FitMode::Fit, -20, 60),
                job(0, DecodeKind::Image, FitMode::Original, 60, 100, JobEnd::CancelledAfter),
                job(1, DecodeKind::Thumbnail, FitMode::Fit, 30, 50),
                job(1, DecodeKind::Image, FitMode::Fit, 50, 50, JobEnd::CancelledBefore)};
  // The idle wait of 50..500 is cut at 100, so the table shows 50 ms.
  trace.waits = {wait(1, WorkerWait::Budget, 0, 30), wait(1, WorkerWait::Empty, 50, 500)};
  StepTimeline steps;
  // The first key at 0 and the last frame at 100 set the window; the 10 ms between the two steps
  // belong to it as well.
  steps.done = {step(1, 0, 40), step(2, 50, 100)};
  EXPECT_EQ(
      format_worker_trace(trace, steps),
      "decode workers (2, ms over the 100 ms from the first step's key to the last step's "
      "frame; cancelled before running: 1)\n"
      "  worker  busy    fit n/ms   full n/ms  thumb n/ms poster n/ms  budget  limits    idle "
      "wasted n/ms\n"
      "  0       100%        1/60        1/40         0/0         0/0       0       0       0 "
      "       1/40\n"
      "  1        20%         0/0         0/0        1/20         0/0      30       0      50 "
      "        0/0\n"
      "  pool     60%        1/60        1/40        1/20         0/0      30       0      50 "
      "       1/40\n");
  // Without a step the window is the trace's own span (-20..500 ms).
  const std::string whole = format_worker_trace(trace, StepTimeline{});
  // From -20, the start of the first job, to 500, the end of the idle wait, is 520 ms. Only the
  // heading's start is compared.
  EXPECT_TRUE(whole.starts_with("decode workers (2, ms over the 520 ms of the trace;")) << whole;
  WorkerTraceRecord empty;
  empty.workers = 2;
  // Having workers is not enough for a report; some job or wait must have been recorded.
  EXPECT_EQ(format_worker_trace(empty, steps), "");
}

// Woken and waiting again for the same reason is one wait; another reason or a job ends it, and
// what is under way when the trace is read ends there.
TEST(WorkerTrace, WaitsAreJoinedUntilTheReasonChanges) {
  WorkerTrace trace(1, WorkerTracing::On);
  trace.waiting(0, WorkerWait::Empty);
  // Leaves the open wait as it is, which is why three waits are expected below and not four.
  trace.waiting(0, WorkerWait::Empty);
  trace.waiting(0, WorkerWait::Budget);
  trace.job_taken(0, 7, DecodeKind::Thumbnail, FitMode::Fit, false);
  trace.job_ended(0, JobEnd::Answered);
  trace.waiting(0, WorkerWait::Empty);
  // Taking this job closes the third wait and leaves the job under way, so the snapshot finds one
  // open job and no open wait.
  trace.job_taken(0, 8, DecodeKind::Image, FitMode::Original, true);
  const WorkerTraceRecord record = trace.snapshot();
  ASSERT_EQ(record.waits.size(), 3u);
  EXPECT_EQ(record.waits[0].reason, WorkerWait::Empty);
  EXPECT_EQ(record.waits[1].reason, WorkerWait::Budget);
  EXPECT_EQ(record.waits[2].reason, WorkerWait::Empty);
  // Exact equality holds because a change of reason closes one wait and opens the next with a
  // single clock reading.
  EXPECT_EQ(record.waits[0].ended, record.waits[1].began);
  ASSERT_EQ(record.jobs.size(), 2u);
  // The same single reading serves a wait's end and the start of the job that ended it.
  EXPECT_EQ(record.waits[1].ended, record.jobs[0].taken);
  EXPECT_EQ(record.jobs[0].item, 7u);
  EXPECT_EQ(record.jobs[0].end, JobEnd::Answered);
  EXPECT_EQ(record.jobs[1].item, 8u);
  // The snapshot supplies this job from the worker's slot, after the finished ones, so it comes
  // last.
  EXPECT_EQ(record.jobs[1].end, JobEnd::Running);
  EXPECT_TRUE(record.jobs[1].preview);
  EXPECT_LE(record.jobs[1].taken, record.jobs[1].ended);

  // The same calls on a trace made Off must leave both lists empty, the open slots included.
  WorkerTrace off(1, WorkerTracing::Off);
  off.waiting(0, WorkerWait::Empty);
  off.job_taken(0, 7, DecodeKind::Thumbnail, FitMode::Fit, false);
  off.job_ended(0, JobEnd::Answered);
  const WorkerTraceRecord nothing = off.snapshot();
  EXPECT_TRUE(nothing.jobs.empty());
  EXPECT_TRUE(nothing.waits.empty());
}

// Even items carry an embedded EXIF thumbnail and odd ones do not, so a hand-over meets both sorts
// of file.
std::shared_ptr<testing::TestItemSource> jpegs(std::size_t count) {
  std::vector<testing::TestItem> items;
  for (std::size_t i = 0; i < count; ++i) {
    items.push_back({"IMG_" + std::to_string(i) + ".jpg",
                     i % 2 == 0 ? testing::jpeg_with_exif_thumbnail(640, 480, 160, 120)
                                : testing::plain_jpeg(640, 480, static_cast<std::uint32_t>(i)),
                     {},
                     false});
  }
  return std::make_shared<testing::TestItemSource>(std::move(items));
}

// The target decides the representation that rep() reports, and the trace test compares that with
// what was recorded. Thumbnails are never marked as needed, main-view images are.
DecodeRequest request(std::uint64_t item, DecodeKind kind, bool fit, bool preview) {
  DecodeRequest r;
  r.item = item;
  r.kind = kind;
  r.target = fit ? DecodeTarget::box(kind == DecodeKind::Thumbnail ? 512 : 320, 240)
                 : DecodeTarget::full();
  r.preview = preview;
  r.needed = kind == DecodeKind::Image;
  return r;
}

void wait_quiet(const DecodePool& pool) {
  while (pool.waiting_workers() < pool.worker_count()) std::this_thread::yield();
}

// Every job of a hand-over shows up once, answered, under a worker's index, between the
// hand-over and its last result; each worker did one thing at a time.
TEST(WorkerTrace, ThePoolsJobsShowUpUnderTheirWorkers) {
  const auto source = jpegs(8);
  // The poster function is left empty, which suits a hand-over that asks for no posters.
  DecodePool pool(2, kDecodeBudget, timed_decode, {}, WorkerTracing::On);
  // Each request has an item of its own, so a job traced twice or missing cannot hide behind
  // another one.
  const std::vector<DecodeRequest> wanted = {request(0, DecodeKind::Image, true, true),
                                             request(1, DecodeKind::Image, true, false),
                                             request(2, DecodeKind::Image, false, false),
                                             request(3, DecodeKind::Image, false, false),
                                             request(4, DecodeKind::Thumbnail, true, false),
                                             request(5, DecodeKind::Thumbnail, true, false),
                                             request(6, DecodeKind::Image, true, true),
                                             request(7, DecodeKind::Image, false, false)};
  const Instant before = std::chrono::steady_clock::now();
  pool.retarget(1, 1, source, wanted);
  std::vector<DecodeResult> results;
  while (results.size() < wanted.size()) {
    auto r = pool.results().recv_for(60s);
    // The time limit turns a pool that stops answering into a failure instead of a hang.
    ASSERT_TRUE(r) << "only " << results.size() << " results";
    results.push_back(std::move(*r));
  }
  // Taken before the workers settle, so the check on j.ended below asks for more: a job's end must
  // be stamped by the time the last result has arrived.
  const Instant after = std::chrono::steady_clock::now();
  // The last wait of each worker opens only after its last job, so the trace is read once both are
  // waiting.
  wait_quiet(pool);
  const WorkerTraceRecord trace = pool.worker_trace();

  EXPECT_EQ(trace.workers, 2u);
  using Key = std::tuple<std::uint64_t, DecodeKind, FitMode, bool>;
  std::set<Key> asked;
  for (const DecodeRequest& r : wanted) asked.insert({r.item, r.kind, r.rep(), r.preview});
  std::set<Key> traced;
  for (const TracedJob& j : trace.jobs) {
    SCOPED_TRACE(j.item);
    // insert reports false for a key already in the set, which is how a job recorded twice is
    // found. Comparing the sets afterwards finds missing and unexpected ones.
    EXPECT_TRUE(traced.insert({j.item, j.kind, j.rep, j.preview}).second) << "twice";
    EXPECT_EQ(j.end, JobEnd::Answered);
    EXPECT_LT(j.worker, 2u);
    EXPECT_LE(before, j.taken);
    EXPECT_LE(j.taken, j.ended);
    EXPECT_LE(j.ended, after);
  }
  EXPECT_EQ(traced, asked);
  // A worker's jobs and waits follow one another without overlapping; every worker is waiting
  // with nothing queued now.
  for (std::size_t worker = 0; worker < 2; ++worker) {
    SCOPED_TRACE(worker);
    std::vector<std::pair<Instant, Instant>> spans;
    for (const TracedJob& j : trace.jobs)
      if (j.worker == worker) spans.emplace_back(j.taken, j.ended);
    std::optional<WorkerWait> last_reason;
    Instant last_began{};
    for (const TracedWait& w : trace.waits) {
      if (w.worker != worker) continue;
      spans.emplace_back(w.began, w.ended);
      // The waits lie in the order they ended across both workers, so the latest is found by its
      // start. On equal starts the later entry wins.
      if (w.began >= last_began) {
        last_began = w.began;
        last_reason = w.reason;
      }
    }
    // Jobs and waits come from separate lists; sorted by start they form the worker's single
    // timeline.
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
      // Equality is allowed, because a wait ends at the same instant as the job after it begins.
      EXPECT_LE(spans[i - 1].second, spans[i].first) << "entry " << i << " overlaps the one before";
    }
    EXPECT_EQ(last_reason, WorkerWait::Empty);
  }
}

// A worker that finds jobs queued while the results it sent hold the whole budget waits for the
// budget, until a result is released and it takes the next job.
TEST(WorkerTrace, AWorkerHeldByTheBudgetWaitsForTheBudget) {
  const auto source = jpegs(2);
  // With a budget of 1 the first result alone reaches it, so the second job has to stay queued.
  DecodePool pool(1, 1, timed_decode, {}, WorkerTracing::On);
  pool.retarget(1, 1, source,
                std::vector{request(0, DecodeKind::Image, true, false),
                            request(1, DecodeKind::Image, true, false)});
  auto first = pool.results().recv_for(60s);
  ASSERT_TRUE(first);
  // Receiving the result does not mean the worker has begun to wait; the trace is read once it
  // has.
  wait_quiet(pool);
  const WorkerTraceRecord held = pool.worker_trace();
  ASSERT_EQ(held.jobs.size(), 1u);
  ASSERT_FALSE(held.waits.empty());
  // The snapshot appends the open wait after the finished ones, so with a single worker the last
  // entry is the current wait.
  const TracedWait& waiting = held.waits.back();
  EXPECT_EQ(waiting.reason, WorkerWait::Budget);
  EXPECT_GE(waiting.began, held.jobs[0].ended);

  *first = DecodeResult{};  // its bytes go back
  auto second = pool.results().recv_for(60s);
  ASSERT_TRUE(second);
  // The second job counts whether or not its end is recorded yet, since a snapshot includes
  // running jobs, so there is no need to wait for quiet here.
  const WorkerTraceRecord done = pool.worker_trace();
  ASSERT_EQ(done.jobs.size(), 2u);
  const auto budget_wait = std::find_if(done.waits.begin(), done.waits.end(), [](const auto& w) {
    return w.reason == WorkerWait::Budget;
  });
  ASSERT_NE(budget_wait, done.waits.end());
  // The same start as in the earlier snapshot shows that reading the trace did not end the wait.
  EXPECT_EQ(budget_wait->began, waiting.began);
  EXPECT_EQ(budget_wait->ended, done.jobs[1].taken) << "the wait lasts until the next job";
  EXPECT_EQ(done.jobs[1].item, 1u);
}

// A run the pool cancels while it runs is traced as cancelled after running.
TEST(WorkerTrace, ARunCancelledWhileItRanIsTracedAsWasted) {
  testing::ScriptedWork work;
  DecodePool pool(1, kDecodeBudget, work.decode_fn(), work.poster_fn(), WorkerTracing::On);
  const auto source = jpegs(2);
  pool.retarget(1, 1, source, std::vector{request(1, DecodeKind::Image, false, false)});
  // The job must be running before the next hand-over; cancelled earlier, it would be traced as
  // CancelledBefore.
  work.wait_started(1);
  // A hand-over that asks for nothing leaves the running job unwanted, and the pool cancels it.
  pool.retarget(1, 2, source, {});
  work.poke();
  work.wait_returned(1);
  // The work function returns before the worker records the job's end, so the trace is read only
  // once the worker waits again.
  wait_quiet(pool);
  const WorkerTraceRecord trace = pool.worker_trace();
  ASSERT_EQ(trace.jobs.size(), 1u);
  EXPECT_EQ(trace.jobs[0].item, 1u);
  EXPECT_EQ(trace.jobs[0].rep, FitMode::Original);
  EXPECT_EQ(trace.jobs[0].end, JobEnd::CancelledAfter);
  // The thrown-away run must not leave a result in the channel.
  EXPECT_FALSE(pool.results().try_recv());
}

}  // namespace
}  // namespace rk::app
