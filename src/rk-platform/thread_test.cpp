/*
 * Checks what a started thread does as seen from outside: its system name, stack size and nice
 * value, what a refused start or an escaping exception leaves behind, and the join that a
 * destructor does. Bodies mostly write into locals captured by reference, and the test reads those
 * locals after join(), which orders the writes before the reads. The failure tests capture stderr
 * around the spawn and compare the printed line. The JobThreads test covers the same exception
 * path for jobs that an owner keeps and joins.
 */
#include "rk-platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "rk-platform/channel.h"
#include "rk-platform/job_threads.h"

namespace rk::platform {
namespace {

// Asks the system for the name instead of trusting the options passed in. Linux needs room for 16
// bytes here, so 32 is enough.
std::string current_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(Thread, CarriesItsNameTruncatedTo15Bytes) {
  std::string seen_short, seen_long;
  spawn_thread({.name = "rk-decode-3"}, [&] { seen_short = current_name(); }).join();
  // 26 bytes go in and the first 15 come back, the trailing dash included.
  spawn_thread({.name = "rk-a-very-long-thread-name"}, [&] { seen_long = current_name(); }).join();
  EXPECT_EQ(seen_short, "rk-decode-3");
  EXPECT_EQ(seen_long, "rk-a-very-long-");
}

TEST(Thread, GetsTheStackItAskedFor) {
  // 256u << 20 is 268,435,456 bytes (256 MiB).
  constexpr std::size_t kStack = 256u << 20;
  std::size_t stack = 0;
  spawn_thread({.name = "rk-raw-demosaic", .stack_size = kStack}, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }).join();
  EXPECT_GE(stack, kStack);
}

TEST(Thread, ABackgroundThreadRunsBelowItsStarterAndAnOrdinaryOneBesideIt) {
  // Under `nice -n 10` (as the test script runs) the ten steps stop at 19.
  const int starter = current_thread_nice();
  // -100 lies outside the nice range of -20 to 19, so a body that never ran can't pass for a
  // measured value.
  int background = -100, ordinary = -100, started_by_background = -100;
  spawn_thread({.name = "rk-decode", .background = true}, [&] {
    background = current_thread_nice();
    // What a background thread starts is background work too.
    spawn_thread({.name = "rk-helper"}, [&] {
      started_by_background = current_thread_nice();
    }).join();
  }).join();
  spawn_thread({.name = "rk-test"}, [&] { ordinary = current_thread_nice(); }).join();
  EXPECT_EQ(background, std::min(starter + kBackgroundNiceSteps, kLeastUrgentNice));
  // The helper asked for no steps of its own: Linux hands a new thread the nice value of the
  // thread that creates it.
  EXPECT_EQ(started_by_background, background);
  EXPECT_EQ(ordinary, starter);
  // The lowering is done by the new thread on its own id, so the starter keeps its value.
  EXPECT_EQ(current_thread_nice(), starter);
}

TEST(Thread, ARefusedThreadIsAnErrorAndItsBodyNeverRuns) {
  bool ran = false;
  // No system maps a 64 TiB stack.
  auto thread = try_spawn_thread({.name = "rk-huge", .stack_size = std::size_t{1} << 46},
                                 [&] { ran = true; });
  ASSERT_FALSE(thread);
  EXPECT_TRUE(thread.error().text().starts_with("pthread_create: ")) << thread.error().text();
  EXPECT_FALSE(ran);
  // The same flag is set by a thread that does start, which shows that the false above came from
  // the refusal.
  auto fine = try_spawn_thread({.name = "rk-small"}, [&] { ran = true; });
  ASSERT_TRUE(fine);
  fine->join();
  EXPECT_TRUE(ran);
}

// A worker whose body throws ends alone: its reply channel reads as closed, one line names the
// thread and the failure, and the program goes on.
TEST(Thread, AnExceptionEndsOnlyItsThreadAndClosesWhatItHeld) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    const char* line;
  };
  // One case for the handler that prints what(), one for a thrown value that is no std::exception
  // and so reaches catch (...).
  const Case cases[] = {
      {"a standard exception", [] { throw std::runtime_error("disk on fire"); },
       "thread rk-test-fail stopped by an exception: disk on fire\n"},
      {"anything else", [] { throw 42; },
       "thread rk-test-fail stopped by an exception: unknown exception\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [sender, receiver] = Channel<int>::unbounded();
    ::testing::internal::CaptureStderr();
    // The sender moves into the body, so destroying the body is what closes the channel; a sending
    // end kept in the test would hold it open.
    spawn_thread({.name = "rk-test-fail"}, [sender = std::move(sender), fail = c.fail]() mutable {
      sender.send(1);
      fail();
      sender.send(2);
    }).join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    // A value sent before the throw stays readable after the sender is gone. The next read gives
    // Disconnected, not 2, because the second send is never reached.
    EXPECT_EQ(receiver.try_recv(), 1);
    EXPECT_EQ(receiver.try_recv().error(), RecvError::Disconnected);
  }
}

// A job that throws counts as ended once it has let go of what it held, so the next spawn joins
// it and an owner's end does not wait for it.
TEST(JobThreads, AJobThatThrowsHasEndedAndHoldsNothing) {
  JobThreads jobs;
  constexpr int kJobs = 20;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < kJobs; ++i) {
    auto held = std::make_shared<int>(i);
    // The weak pointer sees the job's object without keeping it alive, so it expires once the
    // job's captures are destroyed.
    std::weak_ptr<int> watch = held;
    ASSERT_TRUE(
        jobs.spawn({.name = "rk-test-job"}, [held = std::move(held)](const std::atomic<bool>&) {
          throw std::runtime_error("no answer");
        }));
    while (!watch.expired()) std::this_thread::yield();
  }
  // The last job may still be counted here, so the test asks only for fewer than 20 and not for
  // zero.
  EXPECT_LT(jobs.size(), static_cast<std::size_t>(kJobs)) << "ended jobs are not kept";
  // Joining before the capture is read ensures that the jobs have finished writing to stderr.
  jobs.stop_and_join();
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(lines.starts_with("thread rk-test-job stopped by an exception: no answer\n"))
      << lines;
}

TEST(ThreadDeathTest, ARefusedWorkerStopsTheProgramWithItsLine) {
  // The threadsafe style runs the test binary anew for the death check instead of just forking a
  // process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(spawn_thread({.name = "rk-huge", .stack_size = std::size_t{1} << 46}, [] {}),
               "failed to spawn thread rk-huge: pthread_create: ");
}

TEST(Thread, JoinsOnDestructionAndMoves) {
  std::atomic<int> ran{0};
  {
    Thread a = spawn_thread({.name = "rk-test"}, [&] { ++ran; });
    Thread b = std::move(a);
    // The move leaves a without a handle, so b alone joins at the end of the block; without that
    // join the count below could still be 0.
    EXPECT_FALSE(a.joinable());
    EXPECT_TRUE(b.joinable());
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace rk::platform
