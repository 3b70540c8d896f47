#include "rk-platform/job_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rk::platform {
namespace {

// A job that waits until it is stopped, saying when it started and when it ended.
struct StoppableJob {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;  // guarded by mutex
  std::atomic<int> ended{0};

  JobThreads::Body body() {
    return [this](const std::atomic<bool>& stop) {
      {
        std::lock_guard lock(mutex);
        ++started;
      }
      changed.notify_all();
      while (!stop.load()) std::this_thread::yield();
      ended.fetch_add(1);
    };
  }
  void wait_started(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started >= count; });
  }
};

TEST(JobThreads, TheOwnersEndStopsAndJoinsEveryJob) {
  StoppableJob job;
  {
    JobThreads jobs;
    ASSERT_TRUE(jobs.spawn({.name = "rk-test-job"}, job.body()));
    ASSERT_TRUE(jobs.spawn({.name = "rk-test-job"}, job.body()));
    job.wait_started(2);
    EXPECT_EQ(job.ended.load(), 0) << "nothing stops a job while its owner lives";
  }
  EXPECT_EQ(job.ended.load(), 2) << "no job outlives its owner";
}

TEST(JobThreads, StopDoesNotWaitAndReachesLaterJobsToo) {
  StoppableJob job;
  JobThreads jobs;
  ASSERT_TRUE(jobs.spawn({.name = "rk-test-job"}, job.body()));
  job.wait_started(1);
  jobs.stop();
  EXPECT_TRUE(jobs.stopped());
  ASSERT_TRUE(jobs.spawn({.name = "rk-test-job"}, job.body()));  // ends at once
  jobs.stop_and_join();
  EXPECT_EQ(job.ended.load(), 2);
  EXPECT_EQ(jobs.size(), 0u);
}

// A request the user stopped waiting for: its job ends, the others run on.
TEST(JobThreads, RaisingOneJobsStopEndsThatJobAlone) {
  StoppableJob first, second;
  JobThreads jobs;
  auto stop_first = jobs.spawn({.name = "rk-test-job"}, first.body());
  ASSERT_TRUE(stop_first);
  ASSERT_TRUE(jobs.spawn({.name = "rk-test-job"}, second.body()));
  first.wait_started(1);
  second.wait_started(1);
  stop_first->raise();
  while (first.ended.load() == 0) std::this_thread::yield();
  EXPECT_EQ(second.ended.load(), 0) << "the other job was stopped too";
  EXPECT_FALSE(jobs.stopped());
  stop_first->raise();  // after its end: nothing
  JobStop{}.raise();    // stops nothing
  jobs.stop_and_join();
  EXPECT_EQ(second.ended.load(), 1);
}

TEST(JobThreads, JobsThatEndedAreJoinedByTheNextSpawn) {
  JobThreads jobs;
  constexpr int kJobs = 50;
  for (int i = 0; i < kJobs; ++i) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(jobs.spawn({.name = "rk-test-job"},
                           [done](const std::atomic<bool>&) { done->store(true); }));
    while (!done->load()) std::this_thread::yield();
  }
  EXPECT_LT(jobs.size(), static_cast<std::size_t>(kJobs)) << "ended jobs are not kept";
}

TEST(JobThreads, WhatAJobHoldsIsReleasedBeforeItsOwnerEnds) {
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  {
    JobThreads jobs;
    ASSERT_TRUE(jobs.spawn({.name = "rk-test-job"},
                           [held = std::move(held)](const std::atomic<bool>& stop) {
                             while (!stop.load()) std::this_thread::yield();
                           }));
  }
  EXPECT_TRUE(watch.expired());
}

// A job stuck where the flag does not reach (inside a system library, say) holds its owner's
// end up for the patience only; it is let go with what it holds and ends on its own later.
TEST(JobThreads, AStuckJobIsLetGoAfterThePatience) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;     // guarded by mutex
    bool started = false;  // guarded by mutex
  };
  auto gate = std::make_shared<Gate>();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    JobThreads jobs(std::chrono::milliseconds(50));
    ASSERT_TRUE(jobs.spawn({.name = "rk-test-job"}, [gate, ended](const std::atomic<bool>&) {
      std::unique_lock lock(gate->mutex);
      gate->started = true;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->open; });
      ended->store(true);
    }));
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return gate->started; });
  }
  EXPECT_FALSE(ended->load()) << "the owner's end waited for the stuck job";
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
  while (!ended->load()) std::this_thread::yield();
}

TEST(JobThreads, TakingAnotherSetStopsAndJoinsTheOwnJobsFirst) {
  StoppableJob job;
  JobThreads jobs;
  ASSERT_TRUE(jobs.spawn({.name = "rk-test-job"}, job.body()));
  job.wait_started(1);
  jobs = JobThreads();
  EXPECT_EQ(job.ended.load(), 1);
  EXPECT_FALSE(jobs.stopped()) << "the new set's flag is its own";
}

}  // namespace
}  // namespace rk::platform
