#include "rk-platform/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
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

TEST(Channel, RecvUntilWakesForMessageAndForDisconnect) {
  auto [tx, rx] = Channel<int>::unbounded();
  std::jthread producer([&] {
    std::this_thread::sleep_for(20ms);
    tx.send(7);
    std::this_thread::sleep_for(20ms);
    tx.reset();
  });
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  EXPECT_EQ(rx.recv_until(deadline).value(), 7);
  EXPECT_EQ(rx.recv_until(deadline).error(), RecvError::Disconnected);
  EXPECT_LT(std::chrono::steady_clock::now(), deadline);
}

TEST(Channel, BoundedRefusesWhenFullAndMakesRoomOnReceive) {
  auto [tx, rx] = Channel<int>::bounded(2);
  EXPECT_TRUE(tx.try_send(1).has_value());
  EXPECT_TRUE(tx.try_send(2).has_value());
  EXPECT_EQ(tx.try_send(3).error(), SendError::Full);
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_TRUE(tx.try_send(3).has_value());
}

TEST(Channel, BlockedBoundedSendWakesWhenReceiverLeaves) {
  auto [tx, rx] = Channel<int>::bounded(1);
  tx.send(1);
  std::atomic<bool> result{true};
  std::jthread sender([&] { result = tx.send(2); });
  std::this_thread::sleep_for(20ms);
  rx.reset();
  sender.join();
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace rk::platform
