#pragma once
// Test-only: knowing when a one-shot job's thread has ended. The source handle given to a job is
// tracked: the job's thread releases it after its one send, and the counter counts each release,
// so a test that waits for a release knows the job's message (if any) is in its channel.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "rk-source/item_source.h"

namespace rk::app::testing {

class JobReleaseCounter {
 public:
  // A handle of the source whose last holder's release is counted.
  rk::source::SourceHandle track(rk::source::SourceHandle source) {
    auto token = std::make_shared<Token>(std::move(source), this);
    const rk::source::ItemSource* raw = token->source.get();
    return rk::source::SourceHandle(std::move(token), raw);
  }

  // Tracked handles released so far, without waiting.
  std::size_t released() {
    std::lock_guard lock(mutex_);
    return released_;
  }

  // Waits until `count` tracked handles have been released in all; fails the test after 30 s.
  void wait_released(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_ >= count; }))
        << "only " << released_ << " of " << count << " jobs ended";
  }

 private:
  struct Token {
    Token(rk::source::SourceHandle s, JobReleaseCounter* c) : source(std::move(s)), counter(c) {}
    ~Token() {
      {
        std::lock_guard lock(counter->mutex_);
        ++counter->released_;
      }
      counter->changed_.notify_all();
    }
    rk::source::SourceHandle source;
    JobReleaseCounter* counter;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t released_ = 0;  // guarded by mutex_
};

}  // namespace rk::app::testing
