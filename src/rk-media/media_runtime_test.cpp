/*
 * Checks the cap on release workers and the wording of media error texts. The release test fills
 * all eight workers with objects whose destructors block on a gate, then releases a ninth and
 * compares thread ids to see where each destructor ran. Opening the gate lets the workers finish
 * before the test's locals go away.
 */
#include "rk-media/media_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "rk-media/ffmpeg.h"
#include "rk-media/media_failure.h"

namespace rk::media {
namespace {

// Blocks its destructor until the gate opens, so its release worker stays alive.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;
  void open() {
    {
      std::lock_guard lock(mutex);
      opened = true;
    }
    opened_cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    opened_cv.wait(lock, [&] { return opened; });
  }
};

struct GatedObject {
  Gate* gate = nullptr;
  std::latch* started = nullptr;
  std::latch* done = nullptr;
  std::thread::id* released_on = nullptr;
  GatedObject(Gate* g, std::latch* s, std::latch* d, std::thread::id* where)
      : gate(g), started(s), done(d), released_on(where) {}
  // release_off_thread moves the object to the heap, so the sources left behind are destroyed on
  // the test thread. The null gate makes their destructors return at once; otherwise they would
  // block there and count the latches down too often.
  GatedObject(GatedObject&& other) noexcept
      : gate(std::exchange(other.gate, nullptr)),
        started(other.started),
        done(other.done),
        released_on(other.released_on) {}
  ~GatedObject() {
    if (!gate) return;
    *released_on = std::this_thread::get_id();
    // The id is written before the count down, so the test may read it once started.wait()
    // returns.
    started->count_down();
    gate->wait();
    done->count_down();
  }
};

struct InlineProbe {
  std::thread::id* released_on = nullptr;
  explicit InlineProbe(std::thread::id* where) : released_on(where) {}
  InlineProbe(InlineProbe&& other) noexcept
      : released_on(std::exchange(other.released_on, nullptr)) {}
  // Only the instance that still holds the pointer reports, so moved-from copies cannot overwrite
  // the id.
  ~InlineProbe() {
    if (released_on) *released_on = std::this_thread::get_id();
  }
};

// The worker count is process-wide, so this binary holds no other test that releases: the
// count is 0 when the test starts.
TEST(ReleaseOffThread, AtMostEightWorkersThenInline) {
  ASSERT_EQ(release_workers_alive(), 0);
  Gate gate;
  std::latch started(kMaxReleaseWorkers);
  std::latch done(kMaxReleaseWorkers);
  std::vector<std::thread::id> workers(kMaxReleaseWorkers);
  for (int i = 0; i < kMaxReleaseWorkers; ++i) {
    release_off_thread(GatedObject(&gate, &started, &done, &workers[i]));
  }
  started.wait();  // all eight are inside their release, each on a worker of its own
  EXPECT_EQ(release_workers_alive(), kMaxReleaseWorkers);
  // Sorting puts equal ids side by side, which is what adjacent_find needs to detect a thread used
  // twice.
  std::sort(workers.begin(), workers.end());
  EXPECT_EQ(std::adjacent_find(workers.begin(), workers.end()), workers.end());
  EXPECT_EQ(std::find(workers.begin(), workers.end(), std::this_thread::get_id()), workers.end());

  std::thread::id where;
  release_off_thread(InlineProbe(&where));
  EXPECT_EQ(where, std::this_thread::get_id());  // the ninth ran here
  EXPECT_EQ(release_workers_alive(), kMaxReleaseWorkers);

  gate.open();
  // The workers hold pointers to the gate, the latches and the ids on this stack, so the test must
  // not return before the last of them has counted down.
  done.wait();
}

TEST(MediaFailureText, HintsAndFfmpegForm) {
  EXPECT_EQ(ffmpeg_error_text(AVERROR_INVALIDDATA),
            "FFmpeg: Invalid data found when processing input (0xBEBBB1B7)");
  // A code without a description shows only its 32-bit two's complement form: -123456 is
  // 0xFFFE1DC0.
  EXPECT_EQ(ffmpeg_error_text(-123456), "FFmpeg: 0xFFFE1DC0");
  EXPECT_EQ(missing_codec_hint({MediaFailure::Kind::ContainerUnsupported, AVERROR_INVALIDDATA}),
            "this video container is not supported by FFmpeg");
  EXPECT_EQ(missing_codec_hint({MediaFailure::Kind::CodecMissing, 0}),
            "no codec for this video (this FFmpeg build has no decoder for it)");
  EXPECT_EQ(missing_codec_hint(MediaFailure::call(AVERROR(ENOMEM))),
            "FFmpeg: Cannot allocate memory (0xFFFFFFF4)");
  EXPECT_EQ(positioned_read_error({MediaFailure::Kind::InvalidPosition, AVERROR(EPERM)}),
            "positioned reads not permitted (raw stream)");
  EXPECT_EQ(positioned_read_error({MediaFailure::Kind::CodecMissing, 0}),
            missing_codec_hint({MediaFailure::Kind::CodecMissing, 0}));
}

}  // namespace
}  // namespace rk::media
