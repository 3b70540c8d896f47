/*
 * Checks the key table first with a few fixed keys, then with a long random run mirrored in a
 * std::map. Both containers receive the same writes and erasures, so a difference in a return
 * value, a lookup or the size shows up at the operation that caused it.
 */
#include "rk-core/ring_key_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace rk::core {
namespace {

TEST(RingKeyTable, KeysDifferByItemAndByFitMode) {
  RingKeyTable table(4);
  EXPECT_TRUE(table.insert({7, FitMode::Fit}, 1));
  EXPECT_FALSE(table.insert({7, FitMode::Fit}, 2));
  EXPECT_TRUE(table.insert({7, FitMode::Original}, 3));
  EXPECT_EQ(table.find({7, FitMode::Fit}), 1u);
  EXPECT_EQ(table.find({7, FitMode::Original}), 3u);
  table.set({7, FitMode::Fit}, 9);
  EXPECT_EQ(table.find({7, FitMode::Fit}), 9u);
  // Erasing one FitMode must leave the same item's other entry findable.
  EXPECT_TRUE(table.erase({7, FitMode::Fit}));
  EXPECT_FALSE(table.erase({7, FitMode::Fit}));
  EXPECT_EQ(table.find({7, FitMode::Original}), 3u);
  EXPECT_EQ(table.size(), 1u);
}

// Insertions, updates and deletions in a crowded table (clustered item numbers, so probe runs
// wrap and overlap) agree with a reference map at every step.
TEST(RingKeyTable, AgreesWithAReferenceMapUnderRandomTraffic) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937_64 random(5);
  RingKeyTable table(8);
  std::map<std::pair<std::uint64_t, int>, std::uint32_t> reference;
  // Up to 80 distinct keys (40 items, two FitModes) meet a table that starts with 16 cells, so the
  // ninth key held at once makes it grow.
  for (int op = 0; op < 50'000; ++op) {
    const std::uint64_t item = random() % 40 * 1024;
    const FitMode rep = random() % 2 ? FitMode::Fit : FitMode::Original;
    const RingKey key{item, rep};
    const auto ref_key = std::make_pair(item, static_cast<int>(rep));
    // Half the operations write, a quarter erase and a quarter look up, so the table tends to fill
    // while keys still come and go.
    switch (random() % 4) {
      case 0:
      case 1: {
        const auto value = static_cast<std::uint32_t>(random());
        table.set(key, value);
        reference[ref_key] = value;
        break;
      }
      case 2:
        ASSERT_EQ(table.erase(key), reference.erase(ref_key) == 1);
        break;
      default: {
        const auto found = reference.find(ref_key);
        const auto expected =
            found == reference.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
        ASSERT_EQ(table.find(key), expected);
      }
    }
    ASSERT_EQ(table.size(), reference.size());
  }
  for (const auto& [k, v] : reference) {
    EXPECT_EQ(table.find({k.first, static_cast<FitMode>(k.second)}), v);
  }
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(table.contains({0, FitMode::Fit}));
}

}  // namespace
}  // namespace rk::core
