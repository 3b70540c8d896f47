/*
 * Hands a permit's count and byte share back to the shared pool state, and splits a permit without
 * changing the total reserved.
 */
#include "rk-app-core/engine/budget_permit.h"

#include <algorithm>
#include <mutex>

#include "rk-app-core/engine/decode_pool_shared.h"
#include "rk-core/saturating.h"

namespace rk::app {

BudgetPermit& BudgetPermit::operator=(BudgetPermit&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void BudgetPermit::release() {
  if (!pool_) return;
  // Emptying pool_ makes a second release return early; the local keeps the shared state alive
  // through the notify.
  const std::shared_ptr<DecodePoolShared> pool = std::move(pool_);
  const std::uint64_t bytes = std::exchange(bytes_, 0);
  pool->outstanding_permits.fetch_sub(1);
  if (bytes == 0) return;
  {
    std::lock_guard lock(pool->mutex);
    pool->bytes_reserved = rk::core::saturating_sub(pool->bytes_reserved, bytes);
  }
  pool->wake.notify_all();
}

BudgetPermit BudgetPermit::split(std::uint64_t bytes) {
  if (!pool_) return BudgetPermit();
  // Asked for 150, a 100-byte permit gives 100 and keeps 0, yet stays counted until released.
  const std::uint64_t share = std::min(bytes_, bytes);
  bytes_ -= share;
  pool_->outstanding_permits.fetch_add(1);
  return BudgetPermit(pool_, share);
}

}  // namespace rk::app
