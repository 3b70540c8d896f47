/*
 * Each lookup, insertion and erasure hashes its key to a home cell and walks forward, wrapping at
 * the end, to the key or the first free cell. The walk ends because insertion doubles the array
 * before it would pass half full. It finds every key because erasure closes the gaps it makes.
 */
#include "rk-core/ring_key_table.h"

#include <bit>
#include <utility>

namespace rk::core {

namespace {

constexpr std::size_t kMinCells = 8;

std::size_t cells_for(std::size_t keys) { return std::bit_ceil(std::max(kMinCells, keys * 2)); }

}  // namespace

RingKeyTable::RingKeyTable(std::size_t keys) : cells_(cells_for(keys)) {
  // Keeps the top log2(size) bits of the hash as the index: 8 cells give shift 61 and indexes 0 to
  // 7.
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(cells_.size()));
}

std::size_t RingKeyTable::home(const RingKey& key) const {
  // Fibonacci hashing of item and FitMode together.
  const std::uint64_t mixed =
      (key.item * 2 + static_cast<std::uint64_t>(key.rep)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed >> shift_);
}

std::size_t RingKeyTable::probe(const RingKey& key) const {
  const std::size_t mask = cells_.size() - 1;
  std::size_t at = home(key);
  while (cells_[at].used && !(cells_[at].key == key)) at = (at + 1) & mask;
  return at;
}

std::optional<std::uint32_t> RingKeyTable::find(const RingKey& key) const {
  const Cell& cell = cells_[probe(key)];
  if (!cell.used) return std::nullopt;
  return cell.value;
}

void RingKeyTable::set(const RingKey& key, std::uint32_t value) {
  if (!insert(key, value)) cells_[probe(key)].value = value;
}

bool RingKeyTable::insert(const RingKey& key, std::uint32_t value) {
  std::size_t at = probe(key);
  if (cells_[at].used) return false;
  if ((count_ + 1) * 2 > cells_.size()) {
    grow();
    // Growing rehashes the keys, so the earlier cell is stale.
    at = probe(key);
  }
  cells_[at] = Cell{key, value, true};
  ++count_;
  return true;
}

bool RingKeyTable::erase(const RingKey& key) {
  const std::size_t mask = cells_.size() - 1;
  std::size_t hole = probe(key);
  if (!cells_[hole].used) return false;
  cells_[hole].used = false;
  --count_;
  // Backward shift: move later members of the probe run into the hole when their home allows.
  for (std::size_t at = (hole + 1) & mask; cells_[at].used; at = (at + 1) & mask) {
    const std::size_t want = home(cells_[at].key);
    // Distances wrap with the table. With 8 cells, a hole at 7 and a key at 1, home 6 gives 3 >= 2
    // and moves; home 0 gives 1 >= 2 and stays, as its probes start past the hole.
    const bool movable = ((at - want) & mask) >= ((at - hole) & mask);
    if (movable) {
      cells_[hole] = cells_[at];
      cells_[at].used = false;
      hole = at;
    }
  }
  return true;
}

void RingKeyTable::clear() {
  if (count_ == 0) return;
  for (Cell& cell : cells_) cell.used = false;
  count_ = 0;
}

void RingKeyTable::grow() {
  std::vector<Cell> old = std::exchange(cells_, std::vector<Cell>(cells_.size() * 2));
  // Must change before the inserts below, which hash with it.
  shift_ -= 1;
  count_ = 0;
  for (const Cell& cell : old) {
    if (cell.used) insert(cell.key, cell.value);
  }
}

}  // namespace rk::core
