// Channel throughput between two threads, beside a bare mutex + condition variable queue doing
// the same hand-over in the same run.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "rk-platform/channel.h"

namespace {

// Times the passing of 100,000 ints from producer threads to the benchmark thread, which sums
// them. Each iteration builds its own queue and threads, so set-up and joining count in the
// result. The channel loops stop when recv() yields nothing, the bare queue's when a flag is set
// and nothing is left.
constexpr int kMessages = 100'000;

void BM_ChannelOneProducer(benchmark::State& state) {
  for (auto _ : state) {
    auto [tx, rx] = rk::platform::Channel<int>::unbounded();
    std::jthread producer([sender = std::move(tx)]() mutable {
      for (int i = 0; i < kMessages; ++i) sender.send(i);
    });
    long sum = 0;
    while (auto value = rx.recv()) sum += *value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ChannelOneProducer)->UseRealTime();

void BM_ChannelFourProducers(benchmark::State& state) {
  for (auto _ : state) {
    auto [tx, rx] = rk::platform::Channel<int>::unbounded();
    {
      std::vector<std::jthread> producers;
      for (int t = 0; t < 4; ++t) {
        producers.emplace_back([sender = tx]() mutable {
          // Four threads send 25,000 each, which adds up to the kMessages counted below.
          for (int i = 0; i < kMessages / 4; ++i) sender.send(i);
        });
      }
      // The producers hold copies, so this original must go too before recv() can report the end.
      tx.reset();
      long sum = 0;
      while (auto value = rx.recv()) sum += *value;
      benchmark::DoNotOptimize(sum);
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ChannelFourProducers)->UseRealTime();

// The bare alternative: what a hand-written queue costs for the same hand-over.
void BM_BareMutexQueueOneProducer(benchmark::State& state) {
  for (auto _ : state) {
    // Declared before the producer, so its destructor joins the thread while these still exist.
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<int> queue;
    bool done = false;
    std::jthread producer([&] {
      for (int i = 0; i < kMessages; ++i) {
        {
          std::lock_guard lock(mutex);
          queue.push_back(i);
        }
        ready.notify_one();
      }
      // Setting the flag under the lock keeps it from slipping between the consumer's check and
      // its sleep.
      std::lock_guard lock(mutex);
      done = true;
      ready.notify_one();
    });
    long sum = 0;
    for (;;) {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return !queue.empty() || done; });
      // Empty here implies done, so queued values are summed first.
      if (queue.empty()) break;
      sum += queue.front();
      queue.pop_front();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_BareMutexQueueOneProducer)->UseRealTime();

}  // namespace
