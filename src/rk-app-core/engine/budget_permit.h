#pragma once
// A decode result's share of the decode pool's byte budget. The share goes back to the pool
// when the permit is released: explicitly, when its image is taken, or when it is dropped. A
// permit made by the engine itself has no pool, and its release does nothing.
//
// Move-only. Released on whichever thread drops it (normally the main thread); the release
// takes the pool's lock only when the permit holds bytes.

#include <cstdint>
#include <memory>

namespace rk::app {

struct DecodePoolShared;

class BudgetPermit {
 public:
  BudgetPermit() = default;
  // Pool side: the caller has already counted the permit and its bytes.
  BudgetPermit(std::shared_ptr<DecodePoolShared> pool, std::uint64_t bytes)
      : pool_(std::move(pool)), bytes_(bytes) {}
  BudgetPermit(BudgetPermit&& other) noexcept
      : pool_(std::move(other.pool_)), bytes_(other.bytes_) {
    other.bytes_ = 0;
  }
  BudgetPermit& operator=(BudgetPermit&& other) noexcept;
  BudgetPermit(const BudgetPermit&) = delete;
  BudgetPermit& operator=(const BudgetPermit&) = delete;
  ~BudgetPermit() { release(); }

  // Gives the bytes back and wakes the pool's idle workers; then the permit is empty.
  void release();
  // Moves up to `bytes` of this permit into a new permit on the same pool (none without one).
  BudgetPermit split(std::uint64_t bytes);

  bool has_pool() const { return pool_ != nullptr; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::shared_ptr<DecodePoolShared> pool_;
  std::uint64_t bytes_ = 0;
};

}  // namespace rk::app
