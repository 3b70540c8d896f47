// Where viewing starts for the launch's start request.

#include "rk-app-core/engine/start_item.h"

#include <gtest/gtest.h>

#include <set>

#include "rk-app-core/engine/test_item_source.h"

namespace rk::app {
namespace {

using rk::cli::StartAtIndex;
using rk::cli::StartAtName;

// Builds items that have a name only: no bytes, no path, and reads that succeed.
testing::TestItemSource source_of(std::vector<std::string> names) {
  std::vector<testing::TestItem> items;
  for (auto& name : names) items.push_back({std::move(name), {}, {}, false});
  // Built in the return statement because the source's atomic counters make it neither copyable
  // nor movable; a named local could not be returned.
  return testing::TestItemSource(std::move(items));
}

struct StartCase {
  const char* what;
  std::optional<rk::cli::StartAt> start_at;
  bool reverse;
  std::optional<std::uint64_t> expected;
};

TEST(StartItem, NumbersNamesAndOrders) {
  // Items 1, 3 and 4 share the stem "holiday", so only a comparison of the complete file name
  // picks item 1 for "holiday.jpg".
  const auto items = source_of({"a.jpg", "sub/Holiday.JPG", "sub\\beach.png", "holiday.jpg.bak",
                                "x/holiday.jpeg", "last.png", "6.jpg", "7.jpg", "8.jpg", "9.jpg"});
  // The missing name is paired with reverse: an answer of 0 instead of 9 shows that reverse is not
  // consulted once a start is given.
  const StartCase cases[] = {
      {"0 is the first", StartAtIndex{0}, false, 0},
      {"1 is the first", StartAtIndex{1}, false, 0},
      {"3 is the third", StartAtIndex{3}, false, 2},
      {"999 is the last", StartAtIndex{999}, false, 9},
      {"a name after the last '/', case-folded", StartAtName{"holiday.jpg"}, false, 1},
      {"after the last '\\'", StartAtName{"BEACH.PNG"}, false, 2},
      {"a name's prefix does not match", StartAtName{"holiday"}, false, 0},
      {"no match is the first item", StartAtName{"missing.jpg"}, true, 0},
      {"reverse without a start", std::nullopt, true, 9},
      {"nothing asked", std::nullopt, false, std::nullopt},
  };
  for (const StartCase& c : cases) {
    rk::cli::ViewerOverrides launch;
    launch.start_at = c.start_at;
    launch.reverse = c.reverse;
    EXPECT_EQ(resolve_start_index(launch, items), c.expected) << c.what;
  }
}

TEST(StartItem, ShuffleStartsAtAFreshRandomItemAndAnEmptySourceAtNothing) {
  const auto items = source_of({"a", "b", "c", "d", "e", "f", "g", "h"});
  rk::cli::ViewerOverrides launch;
  launch.shuffle = true;
  // With shuffle ignored, reverse would give 7 every time and the set below would hold one value.
  launch.reverse = true;  // not consulted with shuffle
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 64; ++i) {
    const auto start = resolve_start_index(launch, items);
    ASSERT_TRUE(start.has_value());
    ASSERT_LT(*start, 8u);
    seen.insert(*start);
  }
  // Draws spread evenly over 8 items would all agree with a chance of 8 to the power -63, so more
  // than one value is expected without fixing the seed.
  EXPECT_GT(seen.size(), 1u);
  launch.start_at = StartAtIndex{5};
  // Both a number and shuffle are set here, and the empty source still wins over them.
  EXPECT_EQ(resolve_start_index(launch, source_of({})), std::nullopt);
}

}  // namespace
}  // namespace rk::app
