/*
 * Keeps slots, recorded bytes and the key index in step while images come and go. A key enters
 * through reserve, which finds or frees a slot, and then either mark_resident confirms it or
 * cancel_reservation gives the slot back. For an image that grows in place, make_room clears space
 * and set_bytes records the new size. Each occupied slot has its key in index_, and total_bytes_
 * follows the sum of slot_bytes_, so a change to one of these has to be carried to the others.
 */
#include "rk-core/prefetch_ring.h"

#include <algorithm>
#include <tuple>

#include "rk-core/saturating.h"

namespace rk::core {

std::optional<std::size_t> wanted_position(WantedOrder wanted, std::uint64_t item) {
  const auto found = std::find(wanted.begin(), wanted.end(), item);
  if (found == wanted.end()) return std::nullopt;
  return static_cast<std::size_t>(found - wanted.begin());
}

PrefetchRing::PrefetchRing(std::size_t slots, std::uint64_t budget)
    : entries_(slots),
      slot_bytes_(slots, 0),
      index_(slots),
      refused_(slots),
      budget_(std::max<std::uint64_t>(budget, 1)) {}

std::uint64_t PrefetchRing::available_bytes() const {
  // The floor of 1 keeps the limit above zero when the bytes held outside use up the whole budget.
  return std::max<std::uint64_t>(saturating_sub(budget_, held_bytes_), 1);
}

std::optional<std::size_t> PrefetchRing::lookup(std::uint64_t item, FitMode rep) const {
  const auto slot = index_.find({item, rep});
  // A Reserved key is in the index too, but its texture is not confirmed, so it is not reported.
  if (!slot || entries_[*slot].state != EntryState::Resident) return std::nullopt;
  return *slot;
}

std::optional<std::uint64_t> PrefetchRing::bytes_of(std::uint64_t item, FitMode rep) const {
  const auto slot = index_.find({item, rep});
  if (!slot) return std::nullopt;
  return slot_bytes_[*slot];
}

// In a ring of 4 slots an item at position 4 or later gets none, even if slots are empty.
std::optional<std::size_t> PrefetchRing::admissible_position(std::uint64_t item,
                                                             WantedOrder wanted) const {
  // Only the first slot_count() entries of the wanted order can ever be admitted, so the
  // search stops there.
  const auto window = wanted.first(std::min(wanted.size(), entries_.size()));
  return wanted_position(window, item);
}

// For a newcomer at position 3 this allows unwanted occupants, those at position 4 or later, and
// the same item in the other mode. It has to agree with the refusal test in reserve, or can_admit
// would promise something else.
bool PrefetchRing::evictable_for(std::size_t slot, std::size_t position, FitMode rep,
                                 WantedOrder wanted) const {
  if (!occupied(slot) || is_pinned(slot)) return false;
  const RingEntry& entry = entries_[slot];
  const auto held = wanted_position(wanted, entry.item);
  if (!held || *held > position) return true;
  return *held == position && entry.rep != rep;
}

// A dry run of reserve: it adds up everything that might be evicted instead of choosing victims
// one by one. With 90 bytes held, 40 of them evictable, and 80 available, an image of 30 just
// fits, as 50 + 30 = 80.
bool PrefetchRing::can_admit(std::uint64_t item, FitMode rep, std::uint64_t bytes,
                             WantedOrder wanted) const {
  if (entries_.empty() || index_.contains({item, rep})) return false;
  const auto position = admissible_position(item, wanted);
  if (!position) return false;
  bool any_empty = false;
  bool any_evictable = false;
  std::uint64_t evictable_bytes = 0;
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
    if (!occupied(slot)) {
      any_empty = true;
    } else if (evictable_for(slot, *position, rep, wanted)) {
      any_evictable = true;
      evictable_bytes = saturating_add(evictable_bytes, slot_bytes_[slot]);
    }
  }
  if (!any_empty && !any_evictable) return false;
  // Everything held may go: the image is then admitted whatever its size.
  if (total_bytes_ <= evictable_bytes) return true;
  return saturating_add(saturating_sub(total_bytes_, evictable_bytes), bytes) <= available_bytes();
}

void PrefetchRing::refuse(std::uint64_t item, FitMode rep) { refused_.insert({item, rep}); }

std::optional<Reservation> PrefetchRing::reserve(std::uint64_t item, std::uint64_t gen, FitMode rep,
                                                 std::uint64_t fit_token, std::uint64_t bytes,
                                                 WantedOrder wanted) {
  // A key already held is no refusal, so it is not recorded as one.
  if (entries_.empty() || index_.contains({item, rep})) return std::nullopt;
  const auto position = admissible_position(item, wanted);
  if (!position) {
    refuse(item, rep);
    return std::nullopt;
  }
  const std::uint64_t available = available_bytes();
  std::size_t slot = 0;
  // Each pass takes an empty slot, refuses, or evicts one entry, so the loop ends. Evictions from
  // earlier passes stand even if a later pass refuses.
  for (;;) {
    const auto empty = std::find_if(entries_.begin(), entries_.end(), [](const RingEntry& e) {
      return e.state == EntryState::Empty;
    });
    // A free slot is not enough, the bytes must fit too; with nothing held, an image larger than
    // the whole limit is still taken.
    if (empty != entries_.end() &&
        (total_bytes_ == 0 || saturating_add(total_bytes_, bytes) <= available)) {
      slot = static_cast<std::size_t>(empty - entries_.begin());
      break;
    }
    // The victim is the greatest by (not wanted, position, other mode); the lower slot wins
    // ties.
    std::optional<std::size_t> victim;
    std::tuple<bool, std::size_t, bool> worst{};
    for (std::size_t s = 0; s < entries_.size(); ++s) {
      if (!occupied(s) || is_pinned(s)) continue;
      const auto held = wanted_position(wanted, entries_[s].item);
      // Tuples compare from left to right, so an absent item outranks every wanted one; among
      // occupants at positions 2 and 5, the one at 5 goes first.
      const std::tuple<bool, std::size_t, bool> rank{!held, held.value_or(kNotWanted),
                                                     entries_[s].rep != rep};
      if (!victim || rank > worst) {
        victim = s;
        worst = rank;
      }
    }
    if (!victim) {
      refuse(item, rep);
      return std::nullopt;
    }
    const auto [not_wanted, victim_position, other_mode] = worst;
    // The victim is the least wanted occupant that may go, so if it may not yield to the newcomer,
    // no other may. At an equal position it is the same item, which yields only in its other mode.
    if (!not_wanted &&
        (victim_position < *position || (victim_position == *position && !other_mode))) {
      refuse(item, rep);
      return std::nullopt;
    }
    evict_for_more_wanted(*victim, !not_wanted);
  }
  entries_[slot] = RingEntry{EntryState::Reserved, item, gen, rep, fit_token};
  // The bytes count from the reservation on, before the upload is confirmed, so that later
  // reservations cannot claim the same room.
  slot_bytes_[slot] = bytes;
  total_bytes_ = saturating_add(total_bytes_, bytes);
  index_.set({item, rep}, static_cast<std::uint32_t>(slot));
  return Reservation{item, slot, gen, rep, fit_token};
}

bool PrefetchRing::holds_reservation(std::size_t slot, std::uint64_t item, std::uint64_t gen,
                                     FitMode rep, std::uint64_t fit_token) const {
  if (slot >= entries_.size()) return false;
  const RingEntry& entry = entries_[slot];
  // The token matters only for a Fit; an Original's reservation stays valid under a different
  // token. The generation tells apart two reservations of the same key in the same slot.
  return entry.state == EntryState::Reserved && entry.item == item && entry.gen == gen &&
         entry.rep == rep && (rep != FitMode::Fit || entry.fit_token == fit_token);
}

bool PrefetchRing::mark_resident(std::uint64_t item, std::size_t slot, std::uint64_t gen,
                                 FitMode rep, std::uint64_t fit_token) {
  if (!holds_reservation(slot, item, gen, rep, fit_token)) return false;
  entries_[slot].state = EntryState::Resident;
  index_.set({item, rep}, static_cast<std::uint32_t>(slot));
  return true;
}

bool PrefetchRing::cancel_reservation(std::uint64_t item, std::size_t slot, std::uint64_t gen,
                                      FitMode rep, std::uint64_t fit_token) {
  if (!holds_reservation(slot, item, gen, rep, fit_token)) return false;
  // Gives back slot, key and bytes together, without recording a refusal.
  evict(slot);
  return true;
}

void PrefetchRing::evict(std::size_t slot) {
  if (slot >= entries_.size()) return;
  RingEntry& entry = entries_[slot];
  // The key is read from the entry, so this has to come before the entry is reset.
  if (entry.state != EntryState::Empty) index_.erase({entry.item, entry.rep});
  total_bytes_ = saturating_sub(total_bytes_, slot_bytes_[slot]);
  slot_bytes_[slot] = 0;
  entry = RingEntry{};
}

// Records the size without checking the limit or evicting; make_room is the step that frees space.
void PrefetchRing::set_bytes(std::uint64_t item, FitMode rep, std::uint64_t bytes) {
  const auto slot = index_.find({item, rep});
  if (!slot) return;
  total_bytes_ = saturating_add(saturating_sub(total_bytes_, slot_bytes_[*slot]), bytes);
  slot_bytes_[*slot] = bytes;
}

void PrefetchRing::make_room(std::uint64_t item, FitMode rep, std::uint64_t bytes,
                             WantedOrder wanted) {
  // The old size is taken off because the new image replaces it: with 100 held, 30 of them the old
  // image, a new size of 50 needs 120 in all.
  const std::uint64_t existing = bytes_of(item, rep).value_or(0);
  const std::uint64_t available = available_bytes();
  while (saturating_add(saturating_sub(total_bytes_, existing), bytes) > available) {
    std::optional<std::size_t> victim;
    std::pair<bool, std::size_t> worst{};
    for (std::size_t s = 0; s < entries_.size(); ++s) {
      // The item itself is passed over in both modes, so its other representation is not lost
      // either.
      if (!occupied(s) || is_pinned(s) || entries_[s].item == item) continue;
      const auto held = wanted_position(wanted, entries_[s].item);
      const std::pair<bool, std::size_t> rank{!held, held.value_or(kNotWanted)};
      if (!victim || rank > worst) {
        victim = s;
        worst = rank;
      }
    }
    // With nothing left to evict the total may stay above the limit, and the caller is not told.
    if (!victim) return;
    evict_for_more_wanted(*victim, !worst.first);
  }
}

void PrefetchRing::evict_for_more_wanted(std::size_t slot, bool still_wanted) {
  // A wanted entry pushed out by a more wanted one has been turned down by the same room that
  // turns down a newcomer: it is remembered with the refusals, so that nobody waits for it to
  // come back until the room changes.
  if (still_wanted) refuse(entries_[slot].item, entries_[slot].rep);
  evict(slot);
}

void PrefetchRing::rebuild_index() {
  index_.clear();
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
    if (occupied(slot)) {
      index_.set({entries_[slot].item, entries_[slot].rep}, static_cast<std::uint32_t>(slot));
    }
  }
}

std::vector<std::pair<std::uint64_t, std::size_t>> PrefetchRing::release_fit_entries() {
  std::vector<std::pair<std::uint64_t, std::size_t>> originals;
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
    RingEntry& entry = entries_[slot];
    if (entry.state == EntryState::Empty) continue;
    if (entry.rep == FitMode::Fit) {
      total_bytes_ = saturating_sub(total_bytes_, slot_bytes_[slot]);
      slot_bytes_[slot] = 0;
      entry = RingEntry{};
    } else if (entry.state == EntryState::Resident) {
      // A Reserved Original keeps its slot and bytes but is not returned, as its texture is not
      // confirmed.
      originals.emplace_back(entry.item, slot);
    }
  }
  // The loop resets entries without erasing their keys, so the index is built again from the
  // entries left.
  rebuild_index();
  pinned_.reset();
  return originals;
}

std::vector<RingMove> PrefetchRing::rebuild(std::size_t slots, WantedOrder wanted) {
  refused_.clear();
  struct Kept {
    std::size_t old_slot;
    RingEntry entry;
    std::uint64_t bytes;
    std::size_t position;
  };
  std::vector<Kept> kept;
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
    // Reserved entries are dropped here, along with their bytes.
    if (entries_[slot].state != EntryState::Resident) continue;
    kept.push_back({slot, entries_[slot], slot_bytes_[slot],
                    wanted_position(wanted, entries_[slot].item).value_or(kNotWanted)});
  }
  if (!wanted.empty()) {
    // An item's Fit and Original share one position; the stable sort keeps them in their old slot
    // order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return a.position < b.position; });
  }
  entries_.assign(slots, RingEntry{});
  slot_bytes_.assign(slots, 0);
  index_ = RingKeyTable(slots);
  total_bytes_ = 0;
  // Slot numbers change below, so an old pin could point at another item; the pin has to be set
  // again afterwards.
  pinned_.reset();

  std::vector<RingMove> moves;
  const std::uint64_t available = available_bytes();
  std::size_t next = 0;
  // An entry that is too large is skipped, not the end of the walk: with 100 available and sizes
  // 60, 50 and 30, the first and third land in slots 0 and 1.
  for (const Kept& k : kept) {
    if (wanted.empty() || next >= slots) break;
    if (k.position == kNotWanted || k.position >= slots) continue;
    // The first entry is placed whatever its size; later ones only while they fit.
    if (next > 0 && saturating_add(total_bytes_, k.bytes) > available) continue;
    entries_[next] = k.entry;
    slot_bytes_[next] = k.bytes;
    total_bytes_ = saturating_add(total_bytes_, k.bytes);
    index_.set({k.entry.item, k.entry.rep}, static_cast<std::uint32_t>(next));
    // old_slot counts in the ring before the rebuild, new_slot in the one after it.
    moves.push_back({k.old_slot, next, k.entry.item});
    ++next;
  }
  return moves;
}

void PrefetchRing::set_pinned(std::optional<std::size_t> slot) {
  // Pinning the same slot again keeps the refusals, since nothing about the room has changed.
  if (slot != pinned_ && !refused_.empty()) refused_.clear();
  pinned_ = slot;
}

void PrefetchRing::set_held_bytes(std::uint64_t bytes) {
  // Held bytes lower what available_bytes returns, so a different value may overturn earlier
  // refusals. Entries already in the ring are not evicted here, even if the limit drops below
  // their total.
  if (bytes != held_bytes_ && !refused_.empty()) refused_.clear();
  held_bytes_ = bytes;
}

}  // namespace rk::core
