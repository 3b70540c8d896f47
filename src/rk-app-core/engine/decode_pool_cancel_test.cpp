// The decode pool with the real item decoder over a big progressive JPEG: once its decode is no
// longer wanted (the viewer steps to another item, the content changes, the pool ends) the
// decode stops, its worker is free for the next job and nothing is sent; wanted again, the item
// decodes anew.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-app-core/engine/test_jpegs.h"
#include "rk-decode/test_fixtures.h"

namespace rk::app {
namespace {

using Answer = std::expected<rk::decode::DecodedImage, rk::decode::DecodeError>;

constexpr std::uint64_t kBig = 0, kSmall = 1;

// decode_item, with every run's start and answer written down.
class RecordedDecodes {
 public:
  struct Run {
    std::uint64_t item;
    bool answered = false;
    bool cancelled = false;  // the answer was "cancelled"
    bool image = false;      // the answer was a picture
  };

  DecodeFn decode_fn() {
    return
        [this](const rk::source::ItemSource& source, std::uint64_t item, const DecodeTarget& target,
               bool preview, DecodeKind kind, const std::atomic<bool>& cancel) {
          const std::size_t run = begin(item);
          Answer answer = decode_item(source, item, target, preview, kind, cancel);
          end(run, answer);
          return answer;
        };
  }

  // Waits until `count` runs have started; fails the test after 60 s.
  void wait_started(std::size_t count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      return runs_.size() >= count;
    })) << "the pool did not start the decode";
  }

  std::vector<Run> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  std::size_t begin(std::uint64_t item) {
    std::lock_guard lock(mutex_);
    runs_.push_back({item});
    changed_.notify_all();
    return runs_.size() - 1;
  }
  void end(std::size_t run, const Answer& answer) {
    std::lock_guard lock(mutex_);
    runs_[run].answered = true;
    runs_[run].cancelled = !answer && answer.error().is_cancelled();
    runs_[run].image = answer.has_value();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Run> runs_;
};

DecodeRequest in_the_window(std::uint64_t item) {
  DecodeRequest r;
  r.item = item;
  r.target = DecodeTarget::box(1920, 1080);
  r.needed = true;
  return r;
}

std::shared_ptr<testing::TestItemSource> big_and_small() {
  using namespace rk::decode::testing;
  return std::make_shared<testing::TestItemSource>(std::vector<testing::TestItem>{
      {"big.jpg",
       turbo_jpeg(pattern(6000, 4000), 6000, 4000, TJSAMP_420, 90, TJFLAG_PROGRESSIVE),
       {},
       false},
      {"small.jpg", testing::plain_jpeg(320, 240), {}, false},
  });
}

// How the big decode stops being wanted while it runs. A pool that lives on is then asked for
// the small item and, after it, for the big one again.
enum class Unwanted { StepAway, NewContent, PoolEnds };

struct Case {
  const char* name;
  Unwanted how;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DecodePoolCancel : public ::testing::TestWithParam<Case> {};

TEST_P(DecodePoolCancel, TheRunningDecodeStopsFreesItsWorkerAndSendsNothing) {
  const auto source = big_and_small();
  RecordedDecodes decodes;
  auto pool = std::make_unique<DecodePool>(1, kDecodeBudget, decodes.decode_fn(), PosterFn{},
                                           WorkerTracing::On);
  const DecodeRequest big[] = {in_the_window(kBig)};
  const DecodeRequest small[] = {in_the_window(kSmall)};
  pool->retarget(1, 1, source, big);
  decodes.wait_started(1);

  std::uint64_t content_gen = 1;
  switch (GetParam().how) {
    case Unwanted::StepAway:
      pool->retarget(1, content_gen, source, small);
      break;
    case Unwanted::NewContent:
      pool->retarget(1, ++content_gen, source, small);
      break;
    case Unwanted::PoolEnds:
      pool.reset();
      break;
  }
  if (pool) {
    // The one worker is free for the small item.
    auto next = pool->results().recv_for(std::chrono::seconds(60));
    ASSERT_TRUE(next) << "the worker did not come free";
    EXPECT_EQ(next->item, kSmall) << "the big decode sent its result";
    ASSERT_TRUE(next->image) << next->image.error().text();
  }

  const auto runs = decodes.runs();
  ASSERT_GE(runs.size(), 1u);
  EXPECT_EQ(runs[0].item, kBig);
  ASSERT_TRUE(runs[0].answered);
  EXPECT_TRUE(runs[0].cancelled) << (runs[0].image ? "decoded to its end" : "failed otherwise");
  if (!pool) return;

  const auto trace = pool->worker_trace();
  ASSERT_GE(trace.jobs.size(), 1u);
  EXPECT_EQ(trace.jobs[0].item, kBig);
  EXPECT_EQ(trace.jobs[0].end, JobEnd::CancelledAfter);

  // Stepping back decodes the big item again: its cancelled run left nothing behind.
  pool->retarget(1, content_gen, source, big);
  auto again = pool->results().recv_for(std::chrono::seconds(120));
  ASSERT_TRUE(again) << "the big item was not decoded again";
  EXPECT_EQ(again->item, kBig);
  ASSERT_TRUE(again->image) << again->image.error().text();
  EXPECT_EQ(again->image->full_width, 6000u);
  EXPECT_EQ(again->image->full_height, 4000u);
  EXPECT_EQ(decodes.runs().size(), 3u);
  EXPECT_FALSE(pool->results().try_recv()) << "a result came twice";
}

INSTANTIATE_TEST_SUITE_P(Unwanted, DecodePoolCancel,
                         ::testing::Values(Case{"StepAway", Unwanted::StepAway},
                                           Case{"NewContent", Unwanted::NewContent},
                                           Case{"PoolEnds", Unwanted::PoolEnds}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rk::app
