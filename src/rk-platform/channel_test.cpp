#include "rk-platform/channel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rk::platform {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderThenReportsEmpty) {
  auto [tx, rx] = Channel<int>::unbounded();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tx.send(i));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rx.try_recv().value(), i);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
}

TEST(Channel, ManyProducersDeliverEveryMessage) {
  auto [tx, rx] = Channel<int>::unbounded();
  constexpr int kThreads = 4, kEach = 2000;
  {
    std::vector<std::jthread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.emplace_back([sender = tx, t]() mutable {
        for (int i = 0; i < kEach; ++i) sender.send(t * kEach + i);
      });
    }
  }
  tx.reset();
  std::set<int> seen;
  while (auto value = rx.recv()) seen.insert(*value);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(Channel, ReceiverSeesDisconnectOnlyAfterLastSenderAndDrainedQueue) {
  auto [tx, rx] = Channel<std::string>::unbounded();
  Sender<std::string> copy = tx;
  tx.send("queued");
  tx.reset();
  EXPECT_EQ(rx.try_recv().value(), "queued");
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty) << "a copied sender is still alive";
  copy.send("last");
  copy.reset();
  EXPECT_EQ(rx.try_recv().value(), "last") << "queued messages outlive their senders";
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.recv_for(1s).error(), RecvError::Disconnected);
}

TEST(Channel, SenderSeesDisconnectWhenReceiverDropped) {
  auto [tx, rx] = Channel<int>::unbounded();
  EXPECT_FALSE(tx.is_disconnected());
  rx.reset();
  EXPECT_TRUE(tx.is_disconnected());
  EXPECT_FALSE(tx.send(1));
  EXPECT_EQ(tx.try_send(1).error(), SendError::Disconnected);
}

TEST(Channel, DroppingReceiverDestroysQueuedMessages) {
  auto counter = std::make_shared<int>(0);
  auto [tx, rx] = Channel<std::shared_ptr<int>>::unbounded();
  tx.send(counter);
  EXPECT_EQ(counter.use_count(), 2);
  rx.reset();
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(Channel, RecvUntilTimesOutAtTheDeadline) {
  auto [tx, rx] = Channel<int>::unbounded();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_until(start + 50ms).error(), RecvError::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

// The steady clock, counting its readings. A receiver waiting for a deadline of this clock reads
// it under the channel's lock just before it sleeps, so whatever a sender does after seeing a
// new reading happens while the receiver waits (the lock is free only once it sleeps).
struct CountedClock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<CountedClock>;
  static constexpr bool is_steady = true;
  static time_point now() {
    readings.fetch_add(1);
    readings.notify_all();
    return time_point(std::chrono::steady_clock::now().time_since_epoch());
  }
  static void wait_for_readings(int count) {
    for (int seen = readings.load(); seen < count; seen = readings.load()) readings.wait(seen);
  }
  static inline std::atomic<int> readings{0};
};

TEST(Channel, RecvUntilWakesForMessageAndForDisconnect) {
  auto [tx, rx] = Channel<int>::unbounded();
  const auto deadline = CountedClock::now() + 30s;
  CountedClock::readings = 0;
  std::jthread producer([&] {
    CountedClock::wait_for_readings(1);  // the receiver waits for its first message
    tx.send(7);
    CountedClock::wait_for_readings(2);  // and now for the next one
    tx.reset();
  });
  EXPECT_EQ(rx.recv_until(deadline).value(), 7);
  EXPECT_EQ(rx.recv_until(deadline).error(), RecvError::Disconnected);
  EXPECT_LT(CountedClock::now(), deadline);
}

TEST(Channel, BoundedRefusesWhenFullAndMakesRoomOnReceive) {
  auto [tx, rx] = Channel<int>::bounded(2);
  EXPECT_TRUE(tx.try_send(1).has_value());
  EXPECT_TRUE(tx.try_send(2).has_value());
  EXPECT_EQ(tx.try_send(3).error(), SendError::Full);
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_TRUE(tx.try_send(3).has_value());
}

// Waits until the kernel reports the thread asleep (state S in its stat line). A thread that
// has only a send left to run sleeps nowhere but in that send's wait.
void wait_until_asleep(pid_t thread) {
  const std::string stat = "/proc/self/task/" + std::to_string(thread) + "/stat";
  for (;;) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    const auto name_end = line.rfind(')');  // the thread's name may hold spaces and parentheses
    if (name_end != std::string::npos && line.compare(name_end, 3, ") S") == 0) return;
    std::this_thread::yield();
  }
}

TEST(Channel, BlockedBoundedSendWakesWhenReceiverLeaves) {
  auto [tx, rx] = Channel<int>::bounded(1);
  tx.send(1);
  std::atomic<bool> result{true};
  std::atomic<pid_t> sender_thread{0};
  std::jthread sender([&] {
    sender_thread = gettid();
    sender_thread.notify_all();
    result = tx.send(2);
  });
  sender_thread.wait(0);
  wait_until_asleep(sender_thread);  // blocked in the send, waiting for room
  rx.reset();
  sender.join();
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace rk::platform
