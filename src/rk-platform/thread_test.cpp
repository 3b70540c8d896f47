#include "rk-platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace rk::platform {
namespace {

std::string current_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(Thread, CarriesItsNameTruncatedTo15Bytes) {
  std::string seen_short, seen_long;
  spawn_thread({.name = "rk-decode-3"}, [&] { seen_short = current_name(); }).join();
  spawn_thread({.name = "rk-a-very-long-thread-name"}, [&] { seen_long = current_name(); }).join();
  EXPECT_EQ(seen_short, "rk-decode-3");
  EXPECT_EQ(seen_long, "rk-a-very-long-");
}

TEST(Thread, GetsTheStackItAskedFor) {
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
  EXPECT_EQ(started_by_background, background);
  EXPECT_EQ(ordinary, starter);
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
  auto fine = try_spawn_thread({.name = "rk-small"}, [&] { ran = true; });
  ASSERT_TRUE(fine);
  fine->join();
  EXPECT_TRUE(ran);
}

TEST(Thread, JoinsOnDestructionAndMoves) {
  std::atomic<int> ran{0};
  {
    Thread a = spawn_thread({.name = "rk-test"}, [&] { ++ran; });
    Thread b = std::move(a);
    EXPECT_FALSE(a.joinable());
    EXPECT_TRUE(b.joinable());
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace rk::platform
