#pragma once
// The PrefetchRing: the book of which decoded images the renderer's texture ring holds, keyed by
// (item, FitMode), within a fixed number of slots and a byte budget. When either runs out it
// evicts the least wanted entries, "wanted" meaning a place in the wanted order the caller hands
// in (the current prefetch plan, most wanted first); an item's position is its first occurrence
// there, and an item that is absent ranks behind every position. The displayed item's slot can
// be pinned so that no admission evicts it.
//
// Plain bookkeeping: no pixels, no textures. Refusals are results (none / false) and are
// remembered in the refused set until the room they were judged against changes; so is a wanted
// entry evicted to make way for a more wanted one.
//
// Main thread only: no locks.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "rk-core/fit_mode.h"
#include "rk-core/ring_key_table.h"

namespace rk::core {

enum class EntryState : std::uint8_t {
  Empty = 0,
  Reserved = 1,  // promised to a representation whose upload is not confirmed yet
  Resident = 2,  // the slot's texture holds it
};

struct RingEntry {
  EntryState state = EntryState::Empty;
  std::uint64_t item = 0;
  std::uint64_t gen = 0;  // content_gen at reservation time
  FitMode rep = FitMode::Fit;
  // For a Fit: the epoch it was made under (an older viewport's Fit has an older token).
  std::uint64_t fit_token = 0;
};

struct Reservation {
  std::uint64_t item = 0;
  std::size_t slot = 0;
  std::uint64_t gen = 0;
  FitMode rep = FitMode::Fit;
  std::uint64_t fit_token = 0;
  bool operator==(const Reservation&) const = default;
};

struct RingMove {
  std::size_t old_slot = 0;
  std::size_t new_slot = 0;
  std::uint64_t item = 0;
  bool operator==(const RingMove&) const = default;
};

// Most wanted first.
using WantedOrder = std::span<const std::uint64_t>;

class PrefetchRing {
 public:
  // `slots` Empty slots; the budget is at least 1 byte. A ring of 0 slots refuses everything.
  PrefetchRing(std::size_t slots, std::uint64_t budget);
  // The ring before the first sizing: no slots, the largest budget.
  PrefetchRing() : PrefetchRing(0, std::numeric_limits<std::uint64_t>::max()) {}

  // The slot of a Resident entry; none for a Reserved or absent key.
  std::optional<std::size_t> lookup(std::uint64_t item, FitMode rep) const;
  // The recorded bytes of a Reserved or Resident key.
  std::optional<std::uint64_t> bytes_of(std::uint64_t item, FitMode rep) const;
  // Whether reserve of that key and size would succeed now.
  bool can_admit(std::uint64_t item, FitMode rep, std::uint64_t bytes, WantedOrder wanted) const;
  // A slot for the key, evicting less wanted entries as needed; none when refused (recorded in
  // the refused set, except for a 0-slot ring or a key already held).
  std::optional<Reservation> reserve(std::uint64_t item, std::uint64_t gen, FitMode rep,
                                     std::uint64_t fit_token, std::uint64_t bytes,
                                     WantedOrder wanted);
  // True when the reservation's slot still holds exactly that reservation (Reserved).
  bool holds(const Reservation& reservation) const {
    return holds_reservation(reservation.slot, reservation.item, reservation.gen, reservation.rep,
                             reservation.fit_token);
  }
  // True when the slot still holds exactly that reservation; it becomes Resident.
  bool mark_resident(std::uint64_t item, std::size_t slot, std::uint64_t gen, FitMode rep,
                     std::uint64_t fit_token);
  // True when the slot still held exactly that reservation; the slot is emptied.
  bool cancel_reservation(std::uint64_t item, std::size_t slot, std::uint64_t gen, FitMode rep,
                          std::uint64_t fit_token);
  // Replaces the recorded bytes of a held key (saturating); nothing for an absent key.
  void set_bytes(std::uint64_t item, FitMode rep, std::uint64_t bytes);
  // For a key replaced in place: evicts other items (whatever their wanted position) until the
  // new size fits or nothing more may go.
  void make_room(std::uint64_t item, FitMode rep, std::uint64_t bytes, WantedOrder wanted);
  // Empties the slot; a slot beyond the ring is ignored. The pin is not changed.
  void evict(std::size_t slot);
  // Frees every Fit entry and unpins; returns the Resident Originals as (item, slot) in slot
  // order.
  std::vector<std::pair<std::uint64_t, std::size_t>> release_fit_entries();
  // New slots: the Resident entries of wanted items, most wanted first, as far as slots and
  // bytes go; clears the refused set and the pin. Returns where each kept entry moved.
  std::vector<RingMove> rebuild(std::size_t slots, WantedOrder wanted);

  // The displayed item's slot, set by presenting. A change clears the refused set, whose
  // verdicts were judged against the old pin.
  std::optional<std::size_t> pinned() const { return pinned_; }
  void set_pinned(std::optional<std::size_t> slot);
  // Bytes of images held outside the ring that count against the budget. A change clears the
  // refused set.
  std::uint64_t held_bytes() const { return held_bytes_; }
  void set_held_bytes(std::uint64_t bytes);

  std::size_t slot_count() const { return entries_.size(); }
  const RingEntry& entry(std::size_t slot) const { return entries_[slot]; }
  std::uint64_t slot_bytes(std::size_t slot) const { return slot_bytes_[slot]; }
  std::uint64_t total_bytes() const { return total_bytes_; }
  std::uint64_t budget() const { return budget_; }
  // max(budget - held bytes, 1).
  std::uint64_t available_bytes() const;
  bool is_refused(std::uint64_t item, FitMode rep) const { return refused_.contains({item, rep}); }
  std::size_t refused_count() const { return refused_.size(); }

 private:
  static constexpr std::size_t kNotWanted = std::numeric_limits<std::size_t>::max();

  bool occupied(std::size_t slot) const { return entries_[slot].state != EntryState::Empty; }
  bool is_pinned(std::size_t slot) const { return pinned_ && *pinned_ == slot; }
  // Entries of the same reservation as the arguments.
  bool holds_reservation(std::size_t slot, std::uint64_t item, std::uint64_t gen, FitMode rep,
                         std::uint64_t fit_token) const;
  // The admission window: the item's position when it lies within the first slot_count()
  // entries of the wanted order.
  std::optional<std::size_t> admissible_position(std::uint64_t item, WantedOrder wanted) const;
  // Whether the occupant of slot may make way for an item at position `position` in mode rep.
  bool evictable_for(std::size_t slot, std::size_t position, FitMode rep, WantedOrder wanted) const;
  void refuse(std::uint64_t item, FitMode rep);
  // Empties the slot for a more wanted entry; a wanted occupant joins the refused set.
  void evict_for_more_wanted(std::size_t slot, bool still_wanted);
  void rebuild_index();

  std::optional<std::size_t> pinned_;
  std::vector<RingEntry> entries_;
  std::vector<std::uint64_t> slot_bytes_;
  RingKeyTable index_;    // the keys of Reserved and Resident entries -> slot
  RingKeyTable refused_;  // keys reserve turned down since the last clearing
  std::uint64_t budget_;
  std::uint64_t held_bytes_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// The position of item in the wanted order (its first occurrence); none when absent.
std::optional<std::size_t> wanted_position(WantedOrder wanted, std::uint64_t item);

}  // namespace rk::core
