#pragma once
// Test-only: text work whose runs the test lets finish item by item, so every interleaving of
// jobs, polls and list changes a test checks is forced, never waited for. Each run records its
// item and rotation when it starts and answers once its item is let through.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "rk-app-core/text/text_reader.h"

namespace rk::app::testing {

struct TextGate {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::uint64_t> open;                                // guarded by mutex
  bool all_open = false;                                       // guarded by mutex
  std::vector<std::pair<std::uint64_t, std::uint8_t>> starts;  // guarded by mutex

  void let_finish(std::uint64_t item) {
    {
      std::lock_guard lock(mutex);
      open.insert(item);
    }
    changed.notify_all();
  }
  // Lets every run through, those to come too (a test's end leaves no thread waiting).
  void let_all_finish() {
    {
      std::lock_guard lock(mutex);
      all_open = true;
    }
    changed.notify_all();
  }
  std::size_t start_count() {
    std::lock_guard lock(mutex);
    return starts.size();
  }
  std::pair<std::uint64_t, std::uint8_t> start(std::size_t index) {
    std::lock_guard lock(mutex);
    return starts.at(index);
  }
  void wait_started(std::size_t count) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return starts.size() >= count; }));
  }
};

// The answer of a run: by default one line naming the item and the rotation it was given.
using TextAnswer = std::function<ImageTextResult(std::string_view name, std::uint8_t rotation)>;

inline ImageTextResult name_and_rotation(std::string_view name, std::uint8_t rotation) {
  return ImageTextResult{{}, {fmt::format("{} {}", name, rotation)}, {}};
}

inline TextWork gated_text_work(std::shared_ptr<TextGate> gate,
                                TextAnswer answer = name_and_rotation) {
  return [gate, answer](const rk::source::ItemSource& source, std::uint64_t item,
                        std::uint8_t rotation, const std::atomic<bool>& stop) {
    std::unique_lock lock(gate->mutex);
    gate->starts.emplace_back(item, rotation);
    gate->changed.notify_all();
    // Nobody signals the stop flag to the gate: it is looked at every few milliseconds.
    while (!gate->all_open && !gate->open.contains(item) && !stop.load()) {
      gate->changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return answer(source.item_name(item), rotation);
  };
}

}  // namespace rk::app::testing
