/*
 * Drives the decode pool with scripted work functions in place of real decoding, so a test decides
 * when a job may end, how many bytes it yields and whether it fails. A typical test hands over a
 * wanted list, waits until certain jobs have started, changes the list or opens gates, and then
 * compares the starts and results with the order, limits and budget the pool promises. Many tests
 * use a single worker, because only then is the start order fixed. The final test needs no pool
 * and checks the staleness rule of a result alone.
 */
#include "rk-app-core/engine/decode_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "rk-app-core/engine/scripted_work_test_support.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-platform/thread.h"

namespace rk::app {
namespace {

using testing::ScriptedWork;
using testing::TestItem;
using testing::TestItemSource;
using Items = std::vector<std::uint64_t>;

// The items have empty contents, so running jobs reserve no input bytes and only results count
// against the budget.
rk::source::SourceHandle test_source() {
  std::vector<TestItem> items;
  for (int i = 0; i < 200; ++i) items.push_back({std::to_string(i) + ".png", {}, {}, false});
  return std::make_shared<TestItemSource>(std::move(items));
}

// With `fit` the request is a screen-sized main-view image, which a new epoch cancels; without it
// the full-size target lets the job outlive an epoch change.
DecodeRequest image(std::uint64_t item, bool fit = true) {
  DecodeRequest r;
  r.item = item;
  r.target = fit ? DecodeTarget::box(1920, 1080) : DecodeTarget::full();
  r.needed = true;
  return r;
}

// `needed` keeps its default, since a thumbnail counts as speculative by its kind alone.
DecodeRequest thumbnail(std::uint64_t item) {
  DecodeRequest r;
  r.item = item;
  r.target = DecodeTarget::box(512, 512);
  r.kind = DecodeKind::Thumbnail;
  return r;
}

// A poster with `needed` false uses a speculative slot; one with `foreground` true uses one of the
// two foreground slots.
DecodeRequest poster(std::uint64_t item, bool needed, bool foreground) {
  DecodeRequest r;
  r.item = item;
  r.target = DecodeTarget::box(512, 512);
  r.kind = DecodeKind::Poster;
  r.needed = needed;
  r.foreground = foreground;
  return r;
}

std::vector<DecodeRequest> images(const Items& items) {
  std::vector<DecodeRequest> list;
  for (auto item : items) list.push_back(image(item));
  return list;
}

// A timeout is recorded as a failure and yields an empty result, because a fatal gtest assertion
// cannot be used in a function that returns a value.
DecodeResult receive(DecodePool& pool) {
  auto r = pool.results().recv_for(std::chrono::seconds(30));
  EXPECT_TRUE(r.has_value()) << "no result arrived";
  return r ? std::move(*r) : DecodeResult{};
}

// Opens every gate, receives the `expected` results, then stops and joins the workers and
// returns those together with anything else they sent.
std::vector<DecodeResult> finish(ScriptedWork& work, std::unique_ptr<DecodePool>& pool,
                                 std::size_t expected) {
  // The gates must open before the first receive, or a job still held at its gate would never
  // answer and the wait would time out.
  work.open_all();
  std::vector<DecodeResult> sent;
  for (std::size_t i = 0; i < expected; ++i) sent.push_back(receive(*pool));
  // The receiver is moved out first because it would otherwise be destroyed with the pool.
  // Resetting the pool then joins the workers, so the drain below sees everything they sent and
  // cannot miss a late result.
  rk::platform::Receiver<DecodeResult> results = std::move(pool->results());
  pool.reset();
  while (auto r = results.try_recv()) sent.push_back(std::move(*r));
  return sent;
}

// Returns once every worker waits for work.
void wait_quiet(const DecodePool& pool) {
  while (pool.waiting_workers() < pool.worker_count()) std::this_thread::yield();
}

TEST(DecodePool, WorkerCountsAndLimits) {
  EXPECT_EQ(decode_worker_count(std::nullopt), 4u);
  // The count is clamped after one processor is set aside: 0, 1 and 3 all give 2, 9 gives exactly
  // 8, and 128 is cut to 8.
  EXPECT_EQ(decode_worker_count(0), 2u);
  EXPECT_EQ(decode_worker_count(1), 2u);
  EXPECT_EQ(decode_worker_count(3), 2u);
  EXPECT_EQ(decode_worker_count(4), 3u);
  EXPECT_EQ(decode_worker_count(9), 8u);
  EXPECT_EQ(decode_worker_count(128), 8u);
  // The limit is max(workers - 2, 1), so 8 workers allow 6 speculative jobs and 3 allow 1. Asking
  // for 0 workers still makes one thread.
  for (auto [workers, limit] : {std::pair{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}}) {
    ScriptedWork work;
    DecodePool pool(workers, kDecodeBudget, work.decode_fn(), work.poster_fn());
    EXPECT_EQ(pool.worker_count(), std::max(workers, 1)) << workers;
    EXPECT_EQ(pool.speculative_limit(), static_cast<std::uint64_t>(limit)) << workers;
  }
}

TEST(DecodePool, DecodesAheadRunBelowTheThreadThatShowsThePicture) {
  // The main thread decodes the picture it must show at once (the first one of a listing, say)
  // while the workers decode its neighbours: the system serves the main thread first.
  std::mutex lock;
  // Three workers append to this at once, hence the lock in the decode function.
  std::vector<int> nice_of_jobs;
  DecodeFn decode = [&](const rk::source::ItemSource&, std::uint64_t, const DecodeTarget&, bool,
                        DecodeKind, const std::atomic<bool>&)
      -> std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> {
    std::lock_guard guard(lock);
    nice_of_jobs.push_back(rk::platform::current_thread_nice());
    return rk::decode::DecodedImage{};
  };
  ScriptedWork work;
  DecodePool pool(3, kDecodeBudget, decode, work.poster_fn());
  pool.retarget(1, 1, test_source(), images({0, 1, 2, 3, 4, 5}));
  // Each job records its nice value before its result is sent, so after six results the vector is
  // complete and can be read without the lock.
  for (int i = 0; i < 6; ++i) receive(pool);
  const int shown_by = rk::platform::current_thread_nice();
  // The sum is capped at the least urgent value, so the expectation also holds when the test
  // itself already runs at a high nice value.
  const int expected =
      std::min(shown_by + rk::platform::kBackgroundNiceSteps, rk::platform::kLeastUrgentNice);
  ASSERT_EQ(nice_of_jobs.size(), 6u);
  for (int nice : nice_of_jobs) EXPECT_EQ(nice, expected) << "the main thread runs at " << shown_by;
}

TEST(DecodePool, StartsFollowTheLatestPriorities) {
  ScriptedWork work;
  auto pool = std::make_unique<DecodePool>(1, kDecodeBudget, work.decode_fn(), work.poster_fn());
  const auto source = test_source();
  // Item 100 occupies the only worker, so the following hand-overs rearrange a queue from which
  // nothing is taken yet. It stays in each list because leaving it out would cancel it.
  pool->retarget(1, 1, source, images({100}));
  work.wait_started(1);
  pool->retarget(1, 1, source, images({100, 5, 3, 9}));
  // The list changes its mind: the same keys keep their jobs with new priorities, and a key
  // named twice is one job at its later place.
  pool->retarget(1, 1, source, images({100, 9, 5, 9, 7, 3}));
  const auto results = finish(work, pool, 5);
  // In the last list 9 stands at positions 1 and 3 and keeps 3, so the queue runs as 5 (2), 9 (3),
  // 7 (4), 3 (5).
  EXPECT_EQ(work.started_items(), (Items{100, 5, 9, 7, 3}));
  EXPECT_EQ(results.size(), 5u);
}

TEST(DecodePool, AtMostTwoForegroundAndTheSpeculativeLimitRunAtOnce) {
  ScriptedWork work;
  auto pool = std::make_unique<DecodePool>(4, kDecodeBudget, work.decode_fn(), work.poster_fn());
  ASSERT_EQ(pool->speculative_limit(), 2u);
  const std::vector<DecodeRequest> list{poster(1, true, true),
                                        poster(2, true, true),
                                        poster(3, true, true),  // foreground
                                        thumbnail(11),
                                        thumbnail(12),
                                        thumbnail(13),             // speculative
                                        poster(21, false, false),  // speculative
                                        image(31),
                                        image(32)};
  pool->retarget(1, 1, test_source(), list);
  using Running = std::multiset<std::uint64_t>;
  work.wait_started(4);
  // Posters 1 and 2 fill the foreground slots, so 3 is passed over; 11 and 12 fill the speculative
  // ones. That uses all four workers.
  EXPECT_EQ(work.running(), (Running{1, 2, 11, 12}));
  // Each finished job frees one worker, which takes the most wanted job it may run.
  work.open(11);
  work.wait_started(5);
  // The end of 11 frees a speculative slot but no foreground one, so 3 is skipped again and 13
  // starts.
  EXPECT_EQ(work.running(), (Running{1, 2, 12, 13}));
  work.open(12);
  work.wait_started(6);
  // Poster 21 was not needed now, so it takes the speculative slot that 12 gave up.
  EXPECT_EQ(work.running(), (Running{1, 2, 13, 21}));
  work.open(13);
  work.wait_started(7);
  // Poster 3 is still blocked by 1 and 2, and no speculative job is left in the queue, so the
  // image 31 gets the worker.
  EXPECT_EQ(work.running(), (Running{1, 2, 21, 31})) << "images wait for workers only";
  work.open(1);
  work.wait_started(8);
  // Ending 1 frees a foreground slot, and 3 goes ahead of 32 because it stands earlier in the
  // list.
  EXPECT_EQ(work.running(), (Running{2, 3, 21, 31}));
  const auto results = finish(work, pool, 9);
  // The first four started together, in no telling order; then one at a time.
  Items order = work.started_items();
  ASSERT_EQ(order.size(), 9u);
  // Only the first four are sorted; the later starts must match in the exact order.
  std::sort(order.begin(), order.begin() + 4);
  EXPECT_EQ(order, (Items{1, 2, 11, 12, 13, 21, 31, 3, 32}));
  EXPECT_EQ(results.size(), 9u);
}

TEST(DecodePool, AResultOverTheBudgetHoldsBackNewStartsUntilReleased) {
  ScriptedWork work;
  auto pool = std::make_unique<DecodePool>(2, 100, work.decode_fn(), work.poster_fn());
  work.set_bytes(1, 150);
  const auto source = test_source();
  // Both jobs can start despite the budget of 100: the 150 bytes are reserved only once item 1 has
  // its result, and the items themselves are empty.
  pool->retarget(1, 1, source, images({1, 3}));
  work.wait_started(2);
  work.open(1);
  DecodeResult big = receive(*pool);
  ASSERT_EQ(big.item, 1u);
  EXPECT_EQ(big.permit.bytes(), 150u) << "the result itself is delivered whole";

  // Item 3 stays wanted and keeps running, while 2 is queued behind a budget already overdrawn by
  // the result held in `big`.
  pool->retarget(1, 1, source, images({3, 2}));
  // The worker that finishes 3 looks at the queue again and must not start 2.
  work.open(3);
  EXPECT_EQ(receive(*pool).item, 3u);
  // Once both workers wait, each has passed over item 2, so the zero runs below are a decision of
  // the pool and not a matter of timing.
  wait_quiet(*pool);
  EXPECT_EQ(work.runs_of(2), 0u);
  EXPECT_TRUE(pool->has_pending_work());

  // The gate opens before the bytes are released, so item 2 can run through as soon as the budget
  // lets it start.
  work.open(2);
  const auto taken = std::move(big).take_image();  // the bytes go back, the image stays here
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->pixels.size(), 150u);
  EXPECT_EQ(receive(*pool).item, 2u);
}

// A job counts the item bytes it reads (the size the source gives) while it runs: a member
// larger than the budget is read alone, and the next job starts once its run is over.
TEST(DecodePool, TheItemBytesARunningJobReadsHoldBackNewStarts) {
  ScriptedWork work;
  auto pool = std::make_unique<DecodePool>(2, 100, work.decode_fn(), work.poster_fn());
  std::vector<TestItem> items;
  for (int i = 0; i < 4; ++i) items.push_back({std::to_string(i) + ".png", {}, {}, false});
  // Item 1 alone exceeds the budget of 100. It may still start, since nothing is reserved at that
  // moment.
  items[1].bytes.resize(150);
  const auto source = std::make_shared<TestItemSource>(std::move(items));
  // Both workers must be waiting before the idle count is read; otherwise a worker's first wait
  // after its start could pass for a look at the new queue.
  wait_quiet(*pool);
  const std::uint64_t idle = pool->idle_waits();
  pool->retarget(1, 1, source, images({1, 2}));
  work.wait_started(1);
  // The other worker has looked at the queue since (or, wrongly, started 2).
  while (pool->idle_waits() == idle && work.runs_of(2) == 0) std::this_thread::yield();
  EXPECT_EQ(work.runs_of(2), 0u) << "item 1's 150 bytes are being read: the budget is spent";

  work.open(1);
  DecodeResult first = receive(*pool);
  EXPECT_EQ(first.item, 1u);
  EXPECT_EQ(first.permit.bytes(), 4u) << "the result holds its pixels, not the bytes read";
  work.open(2);
  EXPECT_EQ(receive(*pool).item, 2u);
}

TEST(DecodePool, ANewContentGenCancelsEverythingAndCancelledJobsSendNothing) {
  ScriptedWork work;
  auto pool = std::make_unique<DecodePool>(1, kDecodeBudget, work.decode_fn(), work.poster_fn());
  pool->retarget(1, 1, test_source(), images({1, 2, 3}));
  work.wait_started(1);
  pool->retarget(1, 2, test_source(), {});
  // The hand-over itself drops the cancelled jobs from the pending work, even if the function
  // running item 1 has not returned yet.
  EXPECT_FALSE(pool->has_pending_work());
  work.poke();
  work.wait_returned(1);
  EXPECT_TRUE(finish(work, pool, 0).empty());
  // Items 2 and 3 were cancelled in the queue, so they do not start although the worker came free.
  EXPECT_EQ(work.started_items(), Items{1});
}

TEST(DecodePool, ANewEpochCancelsOnlyTheScreenSizedImages) {
  ScriptedWork work;
  auto pool = std::make_unique<DecodePool>(2, kDecodeBudget, work.decode_fn(), work.poster_fn());
  const std::vector<DecodeRequest> list{image(1, true), image(2, false), image(3, true),
                                        thumbnail(4), image(5, false)};
  const auto source = test_source();
  pool->retarget(1, 1, source, list);
  work.wait_started(2);  // 1 (Fit) and 2 (Original) run
  // The same list under a new epoch replaces the jobs of 1 and 3, while 2, 4 and 5 keep the ones
  // they have.
  pool->retarget(2, 1, source, list);
  work.poke();
  const auto results = finish(work, pool, 5);
  std::map<std::uint64_t, std::uint64_t> epoch_of;
  for (const auto& r : results) {
    EXPECT_FALSE(epoch_of.contains(r.item)) << "two results for item " << r.item;
    epoch_of[r.item] = r.epoch;
  }
  // A result carries the epoch of the hand-over that queued its job, so the replaced items 1 and 3
  // report 2 and the others still report 1.
  EXPECT_EQ(epoch_of,
            (std::map<std::uint64_t, std::uint64_t>{{1, 2}, {2, 1}, {3, 2}, {4, 1}, {5, 1}}));
  EXPECT_EQ(work.runs_of(1), 2u) << "the running Fit decode is cancelled and queued again";
  EXPECT_EQ(work.runs_of(2), 1u);
}

TEST(DecodePool, AKeyThatLeavesAndComesBackRunsAFreshJob) {
  ScriptedWork work;
  auto pool = std::make_unique<DecodePool>(1, kDecodeBudget, work.decode_fn(), work.poster_fn());
  const auto source = test_source();
  pool->retarget(1, 1, source, images({1}));
  work.wait_started(1);
  pool->retarget(1, 1, source, images({2}));
  // Item 1 gets a new job with its own cancel flag while the cancelled run may still hold the
  // worker. When that run ends it must leave the new job's inflight entry alone.
  pool->retarget(1, 1, source, images({1, 2}));
  work.poke();
  const auto results = finish(work, pool, 2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].item, 1u);
  EXPECT_EQ(results[1].item, 2u);
  // Item 1 starts twice but answers once, as the cancelled run sends nothing.
  EXPECT_EQ(work.started_items(), (Items{1, 1, 2}));
}

TEST(DecodePool, DroppingTheReceiverEndsTheWorkers) {
  ScriptedWork work;
  work.open_all();
  DecodePool pool(3, kDecodeBudget, work.decode_fn(), work.poster_fn());
  // With the receiver gone, a worker learns of it when it tries to send, which is why each may
  // still run one job.
  pool.results().reset();
  Items many;
  for (std::uint64_t i = 0; i < 10; ++i) many.push_back(i);
  pool.retarget(1, 1, test_source(), images(many));
  while (pool.live_workers() > 0) std::this_thread::yield();
  EXPECT_LE(work.starts().size(), 3u) << "each worker ends after at most one more job";
  // At least seven of the ten jobs remain queued with no worker left to take them, and queued jobs
  // count as pending.
  EXPECT_TRUE(pool.has_pending_work());
}

// A poster selection answers once and leaves the pool with its answer: what the engine asks for
// after reading it (the chosen frame replayed at full size) is a new selection.
TEST(DecodePool, AnAnsweredPosterSelectionLeavesThePoolWithItsAnswer) {
  ScriptedWork work;
  work.open_all();
  auto pool = std::make_unique<DecodePool>(1, kDecodeBudget, work.decode_fn(), work.poster_fn());
  const auto source = test_source();
  pool->retarget(1, 1, source, std::vector<DecodeRequest>{poster(5, true, false)});
  {
    DecodeResult r = receive(*pool);
    EXPECT_EQ(r.kind, DecodeKind::Poster);
    // A poster answer leaves `image` as an error with a fixed text and carries its payload in
    // `poster`, so that error does not mean the selection failed.
    ASSERT_FALSE(r.image);
    EXPECT_EQ(r.image.error().message(), kPosterPayloadText);
    ASSERT_TRUE(r.poster && *r.poster);
    EXPECT_EQ(r.permit.bytes(), 4u);
  }
  // The result went out of scope above and returned its permit, so a leftover inflight entry would
  // be the only reason for pending work here.
  EXPECT_FALSE(pool->has_pending_work()) << "an answered selection is no work left";
  DecodeRequest replay = poster(5, true, true);
  replay.poster_hint = PosterHint{0, 400'000};
  pool->retarget(1, 1, source, std::vector<DecodeRequest>{replay});
  const auto results = finish(work, pool, 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(work.runs_of(5), 2u);
}

TEST(DecodePool, AFailedDecodeIsAResultWithoutBytes) {
  ScriptedWork work;
  work.open_all();
  work.set_failing(3);
  DecodePool pool(2, kDecodeBudget, work.decode_fn(), work.poster_fn());
  pool.retarget(1, 1, test_source(), images({3}));
  DecodeResult r = receive(pool);
  ASSERT_FALSE(r.image);
  EXPECT_TRUE(r.image.error().is_unsupported());
  EXPECT_EQ(r.permit.bytes(), 0u);
  // A failure reserves nothing, yet its permit still belongs to the pool.
  EXPECT_TRUE(r.permit.has_pool());
  EXPECT_EQ(r.target, DecodeTarget::box(1920, 1080));
}

TEST(DecodePool, PermitSharesMoveBytesBetweenResults) {
  ScriptedWork work;
  work.open_all();
  work.set_bytes(1, 100);
  DecodePool pool(1, 100, work.decode_fn(), work.poster_fn());
  pool.retarget(1, 1, test_source(), images({1}));
  DecodeResult source = receive(pool);
  rk::decode::DecodedImage copy;
  DecodeResult a = DecodeResult::with_permit_share(source, 7, 3, FitMode::Original, copy, 30);
  // A share is limited to what the source still holds: after 30 of the 100 bytes went to `a`, the
  // request for 500 gets 70.
  DecodeResult b = DecodeResult::with_permit_share(source, 8, 3, FitMode::Fit, copy, 500);
  EXPECT_EQ(a.permit.bytes(), 30u);
  EXPECT_EQ(b.permit.bytes(), 70u) << "only what is left";
  EXPECT_EQ(source.permit.bytes(), 0u);
  EXPECT_EQ(a.kind, DecodeKind::Image);
  EXPECT_EQ(a.item, 7u);
  EXPECT_EQ(a.epoch, 3u);
  // The epoch passed in fills both epoch fields, while content_gen is taken over from the source
  // result.
  EXPECT_EQ(a.wanted_epoch, 3u);
  EXPECT_EQ(a.content_gen, 1u);
  EXPECT_EQ(a.target, DecodeTarget::full());
  // The source holds no bytes by now and `a` returns its 30, so only the 70 of `b` stay reserved.
  source = DecodeResult{};
  a = DecodeResult{};
  EXPECT_TRUE(pool.has_pending_work());
  // b's 70 bytes are below the budget of 100: new jobs may start.
  pool.retarget(1, 1, test_source(), images({2}));
  EXPECT_EQ(receive(pool).item, 2u);
  b = DecodeResult{};
  EXPECT_FALSE(pool.has_pending_work());
  // A result made by the engine itself carries no pool, and neither do its shares.
  DecodeResult own;
  EXPECT_FALSE(
      DecodeResult::with_permit_share(own, 1, 1, FitMode::Fit, copy, 10).permit.has_pool());
}

TEST(DecodeResult, StaleResultsByContentGenAndForScreenSizedImagesByEpoch) {
  struct Case {
    DecodeKind kind;
    FitMode rep;
    std::uint64_t epoch, gen;
    bool current;
  };
  const Case cases[] = {
      {DecodeKind::Image, FitMode::Fit, 5, 9, true},
      {DecodeKind::Image, FitMode::Fit, 4, 9, false},
      {DecodeKind::Image, FitMode::Original, 4, 9, true},
      {DecodeKind::Thumbnail, FitMode::Fit, 4, 9, true},
      {DecodeKind::Poster, FitMode::Fit, 4, 9, true},
      {DecodeKind::Image, FitMode::Original, 5, 8, false},
      {DecodeKind::Poster, FitMode::Fit, 5, 8, false},
  };
  // Each case is judged against epoch 5 and content_gen 9. The older epoch 4 makes only the Fit
  // image stale, whereas content_gen 8 makes a result stale even when its epoch matches.
  for (const Case& c : cases) {
    DecodeResult r;
    r.kind = c.kind;
    r.rep = c.rep;
    r.epoch = c.epoch;
    r.content_gen = c.gen;
    EXPECT_EQ(r.is_current(5, 9), c.current);
  }
}

}  // namespace
}  // namespace rk::app
