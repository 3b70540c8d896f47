/*
 * Checks the stat parser on fixed texts, then the age of the running test process against real
 * elapsed time.
 */
#include "rk-platform/process_clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace rk::platform {
namespace {

TEST(ProcessClock, ReadsTheStartTimeAfterTheCommandName) {
  struct Case {
    const char* text;
    std::optional<unsigned long long> expected;
  };
  // In 5x5 the number parser stops at the x, and a field not consumed to its end is refused rather
  // than read as 5.
  const Case cases[] = {
      {"4242 (lumora) S 1 4242 4242 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 987654 1000 10",
       987654ull},
      // A name with spaces and parentheses of its own.
      {"7 (a) b (c) R 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 55 1 1", 55ull},
      {"7 (short) R 1 7 7", std::nullopt},
      {"7 (bad) R 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 5x5 1 1", std::nullopt},
      {"no parenthesis at all", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stat_start_ticks(c.text), c.expected) << c.text;
}

TEST(ProcessClock, ThisProcessAgesAsTimePasses) {
  const auto first = process_age();
  ASSERT_TRUE(first.has_value());
  // Both readings subtract the same start tick, so they differ by the time elapsed between them,
  // at least this sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto later = process_age();
  ASSERT_TRUE(later.has_value());
  EXPECT_GT(*later, *first);
}

}  // namespace
}  // namespace rk::platform
