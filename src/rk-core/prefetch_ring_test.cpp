#include "rk-core/prefetch_ring.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace rk::core {
namespace {

constexpr FitMode kFit = FitMode::Fit;
constexpr FitMode kOrig = FitMode::Original;
constexpr std::uint64_t kGen = 1;

// Reserves and confirms an upload; fails the test when the ring refuses.
std::size_t fill(PrefetchRing& ring, std::uint64_t item, FitMode rep, std::uint64_t bytes,
                 const std::vector<std::uint64_t>& wanted, std::uint64_t token = 0) {
  const auto r = ring.reserve(item, kGen, rep, token, bytes, wanted);
  EXPECT_TRUE(r.has_value()) << "item " << item;
  if (!r) return 0;
  EXPECT_TRUE(ring.mark_resident(item, r->slot, kGen, rep, token));
  return r->slot;
}

std::vector<std::uint64_t> held_items(const PrefetchRing& ring) {
  std::vector<std::uint64_t> items;
  for (std::size_t s = 0; s < ring.slot_count(); ++s) {
    if (ring.entry(s).state != EntryState::Empty) items.push_back(ring.entry(s).item);
  }
  return items;
}

TEST(PrefetchRing, ZeroSlotsRefuseEverythingWithoutRecording) {
  PrefetchRing ring;
  const std::vector<std::uint64_t> wanted{1, 2};
  EXPECT_EQ(ring.slot_count(), 0u);
  EXPECT_EQ(ring.budget(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(ring.lookup(1, kFit), std::nullopt);
  EXPECT_FALSE(ring.can_admit(1, kFit, 10, wanted));
  EXPECT_EQ(ring.reserve(1, kGen, kFit, 0, 10, wanted), std::nullopt);
  EXPECT_EQ(ring.refused_count(), 0u);
  EXPECT_EQ(PrefetchRing(4, 0).budget(), 1u);
}

TEST(PrefetchRing, OnlyTheFirstSlotCountWantedItemsAreAdmitted) {
  PrefetchRing ring(4, 1000);
  const std::vector<std::uint64_t> wanted{10, 11, 12, 13, 14};
  EXPECT_FALSE(ring.can_admit(14, kFit, 1, wanted));
  EXPECT_EQ(ring.reserve(14, kGen, kFit, 0, 1, wanted), std::nullopt);
  EXPECT_TRUE(ring.is_refused(14, kFit));
  EXPECT_EQ(ring.reserve(99, kGen, kFit, 0, 1, wanted), std::nullopt);  // not wanted
  EXPECT_TRUE(ring.is_refused(99, kFit));
  EXPECT_EQ(ring.reserve(13, kGen, kFit, 0, 1, {}), std::nullopt);  // empty wanted order
  EXPECT_TRUE(ring.is_refused(13, kFit));
  EXPECT_TRUE(ring.can_admit(13, kFit, 1, wanted));
  const auto r = ring.reserve(13, kGen, kFit, 0, 1, wanted);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->slot, 0u);
  // Reserved answers bytes_of but not lookup; a held key is never reserved twice.
  EXPECT_EQ(ring.lookup(13, kFit), std::nullopt);
  EXPECT_EQ(ring.bytes_of(13, kFit), 1u);
  EXPECT_FALSE(ring.can_admit(13, kFit, 1, wanted));
  EXPECT_EQ(ring.reserve(13, kGen, kFit, 0, 1, wanted), std::nullopt);
  EXPECT_TRUE(ring.mark_resident(13, 0, kGen, kFit, 0));
  EXPECT_EQ(ring.lookup(13, kFit), 0u);
}

TEST(PrefetchRing, TheOriginalOfAnItemDisplacesItsOwnFit) {
  PrefetchRing ring(4, 1000);
  const std::vector<std::uint64_t> wanted{0, 1, 2, 3};
  for (std::uint64_t item = 0; item < 4; ++item) fill(ring, item, kFit, 10, wanted);
  const std::size_t own_fit = *ring.lookup(3, kFit);
  EXPECT_TRUE(ring.can_admit(3, kOrig, 10, wanted));
  const auto r = ring.reserve(3, kGen, kOrig, 0, 10, wanted);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->slot, own_fit);
  EXPECT_EQ(ring.lookup(3, kFit), std::nullopt);
  for (std::uint64_t item = 0; item < 3; ++item) EXPECT_TRUE(ring.lookup(item, kFit));
  // For item 1's Original the candidates are items 2 and 3 (greater positions): item 3's
  // Original goes first.
  const auto second = ring.reserve(1, kGen, kOrig, 0, 10, wanted);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->slot, own_fit);
}

TEST(PrefetchRing, UnwantedOccupantsGoBeforeWantedOnes) {
  PrefetchRing ring(4, 1000);
  std::vector<std::uint64_t> wanted{0, 1, 2, 3};
  fill(ring, 0, kFit, 10, wanted);  // slot 0
  fill(ring, 2, kFit, 10, wanted);  // slot 1
  fill(ring, 3, kFit, 10, wanted);  // slot 2
  fill(ring, 1, kFit, 10, wanted);  // slot 3
  // The plan moves on: item 3 is no longer wanted, item 2 is wanted last.
  wanted = {0, 4, 1, 2};
  const auto r = ring.reserve(4, kGen, kFit, 0, 10, wanted);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->slot, 2u);
  EXPECT_EQ(ring.lookup(3, kFit), std::nullopt);
  EXPECT_EQ(held_items(ring), (std::vector<std::uint64_t>{0, 2, 4, 1}));
}

TEST(PrefetchRing, OfTwoUnwantedOccupantsTheLowerSlotGoesFirst) {
  PrefetchRing ring(3, 1000);
  std::vector<std::uint64_t> wanted{7, 8, 9};
  fill(ring, 7, kFit, 10, wanted);
  fill(ring, 8, kFit, 10, wanted);
  fill(ring, 9, kFit, 10, wanted);
  wanted = {9, 20, 21};
  ASSERT_EQ(ring.reserve(20, kGen, kFit, 0, 10, wanted)->slot, 0u);
  ASSERT_EQ(ring.reserve(21, kGen, kFit, 0, 10, wanted)->slot, 1u);
  // Now every occupant is wanted before or at 21's own key: refused, and recorded.
  wanted = {9, 20, 21, 22};
  EXPECT_FALSE(ring.can_admit(22, kFit, 10, wanted));
  EXPECT_EQ(ring.reserve(22, kGen, kFit, 0, 10, wanted), std::nullopt);
  EXPECT_TRUE(ring.is_refused(22, kFit)) << "position 3 is beyond the 3 slots";
}

TEST(PrefetchRing, AmongWantedOccupantsTheGreatestPositionGoes) {
  PrefetchRing ring(3, 1000);
  const std::vector<std::uint64_t> wanted{0, 1, 2};
  fill(ring, 2, kFit, 10, wanted);  // slot 0, position 2
  fill(ring, 0, kFit, 10, wanted);  // slot 1, position 0
  fill(ring, 1, kFit, 10, wanted);  // slot 2, position 1
  const auto r = ring.reserve(1, kGen, kOrig, 0, 10, wanted);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->slot, 0u);
  EXPECT_EQ(ring.lookup(2, kFit), std::nullopt);
}

TEST(PrefetchRing, AWantedEntryPushedOutIsRememberedWithTheRefusals) {
  // Item 3 (not wanted) goes for item 1's Original, item 2's Fit for item 0's: only the wanted
  // one is remembered, and a change of room forgets it.
  PrefetchRing ring(3, 1000);
  const std::vector<std::uint64_t> wanted{0, 1, 2};
  fill(ring, 2, kFit, 10, {2});
  fill(ring, 3, kFit, 10, {3});
  fill(ring, 1, kFit, 10, wanted);
  ASSERT_TRUE(ring.reserve(1, kGen, kOrig, 0, 10, wanted));
  ASSERT_TRUE(ring.reserve(0, kGen, kOrig, 0, 10, wanted));
  EXPECT_EQ(held_items(ring), (std::vector<std::uint64_t>{0, 1, 1}));
  EXPECT_TRUE(ring.is_refused(2, kFit));
  EXPECT_FALSE(ring.is_refused(3, kFit));
  EXPECT_EQ(ring.refused_count(), 1u);

  // make_room pushes out wanted entries too.
  PrefetchRing replaced(3, 100);
  fill(replaced, 0, kFit, 30, wanted);
  fill(replaced, 1, kFit, 30, wanted);
  fill(replaced, 2, kFit, 30, wanted);
  replaced.make_room(0, kFit, 70, wanted);
  EXPECT_TRUE(replaced.is_refused(2, kFit));
  replaced.set_held_bytes(5);
  EXPECT_EQ(replaced.refused_count(), 0u);
}

TEST(PrefetchRing, AnOriginalMakesWayForItsFitInReserveButNotInMakeRoom) {
  PrefetchRing ring(2, 100);
  const std::vector<std::uint64_t> wanted{5, 6};
  fill(ring, 5, kFit, 10, wanted);
  fill(ring, 6, kOrig, 80, wanted);
  // make_room for item 6's Original never evicts item 6's own entries, only item 5.
  ring.make_room(6, kOrig, 95, wanted);
  EXPECT_EQ(ring.lookup(5, kFit), std::nullopt);
  EXPECT_TRUE(ring.lookup(6, kOrig));
  // Item 6's Fit with no free room: its Original is evictable by reserve (other FitMode at the
  // same position) and counted by can_admit.
  fill(ring, 5, kFit, 10, wanted);
  EXPECT_TRUE(ring.can_admit(6, kFit, 50, wanted));
  ring.make_room(6, kFit, 95, wanted);  // may only evict item 5
  EXPECT_TRUE(ring.lookup(6, kOrig));
  EXPECT_EQ(ring.lookup(5, kFit), std::nullopt);
  fill(ring, 5, kFit, 10, wanted);
  const auto r = ring.reserve(6, kGen, kFit, 0, 50, wanted);
  ASSERT_TRUE(r);
  EXPECT_EQ(ring.lookup(6, kOrig), std::nullopt);
  EXPECT_TRUE(ring.lookup(5, kFit));
}

TEST(PrefetchRing, ThePinnedSlotIsNeverEvicted) {
  PrefetchRing ring(2, 100);
  std::vector<std::uint64_t> wanted{1, 2};
  const std::size_t pinned = fill(ring, 1, kFit, 40, wanted);
  fill(ring, 2, kFit, 40, wanted);
  ring.set_pinned(pinned);
  wanted = {3, 4};  // the pinned item is no longer wanted
  const auto r = ring.reserve(3, kGen, kFit, 0, 40, wanted);
  ASSERT_TRUE(r);
  EXPECT_NE(r->slot, pinned);
  EXPECT_TRUE(ring.mark_resident(3, r->slot, kGen, kFit, 0));
  EXPECT_EQ(ring.reserve(4, kGen, kFit, 0, 40, wanted), std::nullopt);
  EXPECT_TRUE(ring.lookup(1, kFit));
  ring.make_room(3, kFit, 100, wanted);
  EXPECT_TRUE(ring.lookup(1, kFit));
  EXPECT_EQ(ring.pinned(), pinned);
}

TEST(PrefetchRing, AnImageLargerThanTheBudget) {
  const std::vector<std::uint64_t> wanted{0, 1, 2, 3};
  {
    PrefetchRing ring(4, 100);
    EXPECT_TRUE(ring.can_admit(1, kFit, 500, wanted));
    EXPECT_TRUE(ring.reserve(1, kGen, kFit, 0, 500, wanted)) << "an empty ring takes it";
  }
  {
    // Everything held is less wanted: it all goes and the image is placed.
    PrefetchRing ring(4, 100);
    fill(ring, 2, kFit, 30, wanted);
    fill(ring, 3, kFit, 20, wanted);
    EXPECT_TRUE(ring.can_admit(0, kFit, 500, wanted));
    EXPECT_TRUE(ring.reserve(0, kGen, kFit, 0, 500, wanted));
    EXPECT_EQ(held_items(ring), std::vector<std::uint64_t>{0});
  }
  {
    // A more wanted entry stays: refused, after evicting what it might.
    PrefetchRing ring(4, 100);
    fill(ring, 0, kFit, 30, wanted);
    fill(ring, 3, kFit, 20, wanted);
    EXPECT_FALSE(ring.can_admit(1, kFit, 500, wanted));
    EXPECT_EQ(ring.reserve(1, kGen, kFit, 0, 500, wanted), std::nullopt);
    EXPECT_TRUE(ring.is_refused(1, kFit));
    EXPECT_EQ(held_items(ring), std::vector<std::uint64_t>{0});
    EXPECT_EQ(ring.total_bytes(), 30u);
  }
}

TEST(PrefetchRing, HeldBytesShrinkTheRoom) {
  PrefetchRing ring(4, 100);
  const std::vector<std::uint64_t> wanted{0, 1};
  fill(ring, 0, kFit, 50, wanted);
  ring.set_held_bytes(60);
  EXPECT_EQ(ring.available_bytes(), 40u);
  EXPECT_FALSE(ring.can_admit(1, kFit, 10, wanted));
  EXPECT_EQ(ring.reserve(1, kGen, kFit, 0, 10, wanted), std::nullopt);
  EXPECT_TRUE(ring.is_refused(1, kFit));
  ring.set_held_bytes(1000);
  EXPECT_EQ(ring.available_bytes(), 1u);
  EXPECT_FALSE(ring.is_refused(1, kFit)) << "a new held size clears the refusals";
  ring.set_held_bytes(0);
  EXPECT_TRUE(ring.reserve(1, kGen, kFit, 0, 10, wanted));
}

TEST(PrefetchRing, ANewPinClearsTheRefusalsButTheSamePinDoesNot) {
  PrefetchRing ring(1, 100);
  const std::vector<std::uint64_t> wanted{0, 1};
  const std::size_t slot = fill(ring, 0, kFit, 10, wanted);
  EXPECT_EQ(ring.reserve(1, kGen, kFit, 0, 10, wanted), std::nullopt);
  ring.set_pinned(slot);
  EXPECT_FALSE(ring.is_refused(1, kFit));
  EXPECT_EQ(ring.reserve(5, kGen, kFit, 0, 10, wanted), std::nullopt);
  ring.set_pinned(slot);
  EXPECT_TRUE(ring.is_refused(5, kFit));
  ring.set_pinned(std::nullopt);
  EXPECT_EQ(ring.refused_count(), 0u);
}

TEST(PrefetchRing, ReservationsMatchExactlyOrNotAtAll) {
  PrefetchRing ring(2, 100);
  const std::vector<std::uint64_t> wanted{0, 1};
  const auto r = ring.reserve(0, kGen, kFit, 7, 10, wanted);
  ASSERT_TRUE(r);
  EXPECT_FALSE(ring.mark_resident(0, r->slot, kGen, kFit, 6)) << "an older epoch's Fit";
  EXPECT_FALSE(ring.mark_resident(0, r->slot, kGen + 1, kFit, 7));
  EXPECT_FALSE(ring.mark_resident(0, r->slot + 5, kGen, kFit, 7));
  // Evicted and re-reserved for another item meanwhile.
  ring.evict(r->slot);
  const auto other = ring.reserve(1, kGen, kFit, 7, 10, wanted);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->slot, r->slot);
  EXPECT_FALSE(ring.mark_resident(0, r->slot, kGen, kFit, 7));
  EXPECT_FALSE(ring.cancel_reservation(0, r->slot, kGen, kFit, 7));
  EXPECT_EQ(ring.entry(r->slot).state, EntryState::Reserved);
  EXPECT_EQ(ring.entry(r->slot).item, 1u);
  EXPECT_TRUE(ring.mark_resident(1, other->slot, kGen, kFit, 7));
  // An Original ignores the token.
  const auto orig = ring.reserve(0, kGen, kOrig, 1, 20, wanted);
  ASSERT_TRUE(orig);
  EXPECT_TRUE(ring.cancel_reservation(0, orig->slot, kGen, kOrig, 99));
  EXPECT_EQ(ring.total_bytes(), 10u);
  EXPECT_EQ(ring.bytes_of(0, kOrig), std::nullopt);
}

TEST(PrefetchRing, SetBytesStopsAtZeroAndSaturates) {
  PrefetchRing ring(2, std::numeric_limits<std::uint64_t>::max());
  const std::vector<std::uint64_t> wanted{0, 1};
  fill(ring, 0, kFit, 10, wanted);
  ring.set_bytes(0, kFit, 25);
  EXPECT_EQ(ring.total_bytes(), 25u);
  fill(ring, 1, kFit, 5, wanted);
  ring.set_bytes(1, kFit, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(ring.total_bytes(), std::numeric_limits<std::uint64_t>::max());
  ring.set_bytes(7, kFit, 3);  // absent: nothing
  EXPECT_EQ(ring.bytes_of(7, kFit), std::nullopt);
  ring.evict(9);  // beyond the ring: ignored
  // The saturated count cannot tell the rest apart any more; evicting stops at 0.
  ring.evict(*ring.lookup(1, kFit));
  EXPECT_EQ(ring.total_bytes(), 0u);
  ring.set_bytes(0, kFit, 4);
  EXPECT_EQ(ring.total_bytes(), 4u);
  EXPECT_EQ(ring.slot_bytes(*ring.lookup(0, kFit)), 4u);
}

TEST(PrefetchRing, MakeRoomEvictsEvenMoreWantedItemsButNotItsOwn) {
  PrefetchRing ring(3, 100);
  const std::vector<std::uint64_t> wanted{0, 1, 2};
  fill(ring, 0, kFit, 30, wanted);
  fill(ring, 1, kFit, 30, wanted);
  fill(ring, 2, kFit, 30, wanted);
  // The full decode of item 2 replaces its content in place with 70 bytes.
  ring.make_room(2, kFit, 70, wanted);
  EXPECT_EQ(held_items(ring), (std::vector<std::uint64_t>{0, 2}));
  ring.set_bytes(2, kFit, 70);
  EXPECT_EQ(ring.total_bytes(), 100u);
  ring.make_room(2, kFit, 500, wanted);  // nothing left to evict but its own
  EXPECT_EQ(held_items(ring), std::vector<std::uint64_t>{2});
}

TEST(PrefetchRing, ReleasingFitEntriesKeepsOriginalsAndUnpins) {
  PrefetchRing ring(4, 1000);
  const std::vector<std::uint64_t> wanted{0, 1, 2, 3};
  fill(ring, 0, kFit, 10, wanted);
  const std::size_t orig_slot = fill(ring, 1, kOrig, 20, wanted);
  const auto pending = ring.reserve(2, kGen, kOrig, 0, 30, wanted);  // Reserved Original stays
  ASSERT_TRUE(pending);
  const auto pending_fit = ring.reserve(3, kGen, kFit, 0, 40, wanted);  // Reserved Fit goes
  ASSERT_TRUE(pending_fit);
  ring.set_pinned(0);
  const auto originals = ring.release_fit_entries();
  EXPECT_EQ(originals, (std::vector<std::pair<std::uint64_t, std::size_t>>{{1, orig_slot}}));
  EXPECT_EQ(ring.pinned(), std::nullopt);
  EXPECT_EQ(ring.total_bytes(), 50u);
  EXPECT_EQ(ring.bytes_of(0, kFit), std::nullopt);
  EXPECT_EQ(ring.bytes_of(3, kFit), std::nullopt);
  EXPECT_EQ(ring.bytes_of(2, kOrig), 30u);
  EXPECT_TRUE(ring.mark_resident(2, pending->slot, kGen, kOrig, 0));
}

TEST(PrefetchRing, RebuildKeepsTheMostWantedOriginalsThatFit) {
  PrefetchRing ring(6, 100);
  const std::vector<std::uint64_t> first{10, 11, 12, 13, 14, 15};
  const std::size_t s10 = fill(ring, 10, kOrig, 30, first);
  const std::size_t s11 = fill(ring, 11, kOrig, 60, first);
  const std::size_t s12 = fill(ring, 12, kOrig, 5, first);
  fill(ring, 13, kOrig, 5, first);
  ASSERT_TRUE(ring.reserve(14, kGen, kOrig, 0, 0, first));  // Reserved: dropped by rebuild
  EXPECT_EQ(ring.reserve(99, kGen, kOrig, 0, 1, first), std::nullopt);
  ASSERT_EQ(ring.refused_count(), 1u);
  ring.set_held_bytes(20);  // a stashed screen leaves 80 bytes
  // Three slots; 11 is wanted first, then 10, 12, 13; 10 does not fit beside 11 (60 + 30 > 80)
  // but 12 does; 13 is beyond the three slots of the new ring.
  const std::vector<std::uint64_t> wanted{11, 10, 12, 13};
  const auto moves = ring.rebuild(3, wanted);
  EXPECT_EQ(moves, (std::vector<RingMove>{{s11, 0, 11}, {s12, 1, 12}}));
  EXPECT_EQ(ring.slot_count(), 3u);
  EXPECT_EQ(ring.lookup(11, kOrig), 0u);
  EXPECT_EQ(ring.lookup(12, kOrig), 1u);
  EXPECT_EQ(ring.lookup(10, kOrig), std::nullopt);
  EXPECT_EQ(ring.bytes_of(14, kOrig), std::nullopt);
  EXPECT_EQ(ring.total_bytes(), 65u);
  EXPECT_EQ(ring.refused_count(), 0u);
  (void)s10;

  // The first entry taken is placed whatever its size.
  PrefetchRing big(2, 100);
  const std::size_t slot = fill(big, 3, kOrig, 400, {3});
  EXPECT_EQ(big.rebuild(4, std::vector<std::uint64_t>{3}), (std::vector<RingMove>{{slot, 0, 3}}));
  // An empty wanted order empties the ring.
  EXPECT_TRUE(big.rebuild(4, {}).empty());
  EXPECT_EQ(big.total_bytes(), 0u);
  EXPECT_EQ(big.lookup(3, kOrig), std::nullopt);
}

}  // namespace
}  // namespace rk::core
