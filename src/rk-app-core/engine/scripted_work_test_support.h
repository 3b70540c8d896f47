#pragma once
// Test-only: decode and poster functions for the decode pool whose runs the test steers. Every
// run records its start, then waits until the test opens its item's gate or the pool cancels
// it (the test pokes after cancelling), and answers with an image of the item's scripted size.
// Waits are on condition variables; nothing sleeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "rk-app-core/engine/decode_functions.h"

namespace rk::app::testing {

class ScriptedWork {
 public:
  struct Start {
    std::uint64_t item;
    DecodeKind kind;
    bool fit;
  };

  DecodeFn decode_fn() {
    return [this](const rk::source::ItemSource&, std::uint64_t item, const DecodeTarget& target,
                  bool, DecodeKind kind, const std::atomic<bool>& cancel)
               -> std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> {
      run(item, kind, target.fit, cancel);
      if (failing_.contains(item)) return std::unexpected(rk::decode::DecodeError::unsupported());
      return image_of(item);
    };
  }

  PosterFn poster_fn() {
    return [this](const rk::source::ItemSource&, std::uint64_t item, const DecodeTarget& target,
                  bool, const std::optional<PosterHint>&,
                  const std::atomic<bool>& cancel) -> std::expected<PosterPayload, std::string> {
      run(item, DecodeKind::Poster, target.fit, cancel);
      PosterPayload payload;
      payload.poster = image_of(item);
      return payload;
    };
  }

  // Bytes of the item's image (4 by default: one RGBA pixel).
  void set_bytes(std::uint64_t item, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    bytes_[item] = bytes;
  }
  void set_failing(std::uint64_t item) { failing_.insert(item); }

  void open(std::uint64_t item) {
    {
      std::lock_guard lock(mutex_);
      open_.insert(item);
    }
    changed_.notify_all();
  }
  void open_all() {
    {
      std::lock_guard lock(mutex_);
      all_open_ = true;
    }
    changed_.notify_all();
  }
  // Lets runs whose cancel flag is now set notice it.
  void poke() { changed_.notify_all(); }

  // Waits until `count` runs have started in all; fails the test after 30 s.
  void wait_started(std::size_t count) {
    wait([&] { return starts_.size() >= count; });
  }
  void wait_returned(std::size_t count) {
    wait([&] { return returned_ >= count; });
  }

  std::vector<Start> starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  std::vector<std::uint64_t> started_items() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> items;
    for (const Start& s : starts_) items.push_back(s.item);
    return items;
  }
  std::multiset<std::uint64_t> running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  std::size_t runs_of(std::uint64_t item) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(starts_.begin(), starts_.end(),
                                                  [&](const Start& s) { return s.item == item; }));
  }

 private:
  void run(std::uint64_t item, DecodeKind kind, bool fit, const std::atomic<bool>& cancel) {
    std::unique_lock lock(mutex_);
    starts_.push_back({item, kind, fit});
    running_.insert(item);
    changed_.notify_all();
    changed_.wait(lock, [&] { return all_open_ || open_.contains(item) || cancel.load(); });
    running_.erase(running_.find(item));
    ++returned_;
    changed_.notify_all();
  }

  rk::decode::DecodedImage image_of(std::uint64_t item) {
    std::lock_guard lock(mutex_);
    const auto found = bytes_.find(item);
    rk::decode::DecodedImage image;
    image.pixels.resize(found == bytes_.end() ? 4 : found->second);
    image.width = image.height = image.full_width = image.full_height = 1;
    return image;
  }

  template <typename Pred>
  void wait(Pred done) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), done))
        << "the pool did not get there";
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Start> starts_;
  std::multiset<std::uint64_t> running_;
  std::size_t returned_ = 0;
  std::set<std::uint64_t> open_;
  bool all_open_ = false;
  std::map<std::uint64_t, std::size_t> bytes_;
  std::set<std::uint64_t> failing_;  // written before the pool runs
};

}  // namespace rk::app::testing
