#pragma once
// A small open-addressing hash table from a ring key (item, FitMode) to a slot number, for the
// PrefetchRing's index and its set of refused keys. Linear probing with backward-shift deletion:
// no tombstones, and no allocation once reserved for the expected number of keys.
//
// A plain value; used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "rk-core/fit_mode.h"

namespace rk::core {

struct RingKey {
  std::uint64_t item = 0;
  FitMode rep = FitMode::Fit;
  bool operator==(const RingKey&) const = default;
};

class RingKeyTable {
 public:
  // Room for at least `keys` keys before the table first grows.
  explicit RingKeyTable(std::size_t keys = 0);

  std::optional<std::uint32_t> find(const RingKey& key) const;
  bool contains(const RingKey& key) const { return find(key).has_value(); }
  // Sets the key's value, adding the key when it is new.
  void set(const RingKey& key, std::uint32_t value);
  // Adds the key with its value; false (nothing changed) when it is already present.
  bool insert(const RingKey& key, std::uint32_t value = 0);
  bool erase(const RingKey& key);
  void clear();
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  struct Cell {
    RingKey key;
    std::uint32_t value = 0;
    bool used = false;
  };

  std::size_t home(const RingKey& key) const;
  // The cell holding key, or the free cell where it would go.
  std::size_t probe(const RingKey& key) const;
  void grow();

  std::vector<Cell> cells_;  // a power of two long, at most half full
  std::size_t count_ = 0;
  unsigned shift_ = 64;
};

}  // namespace rk::core
