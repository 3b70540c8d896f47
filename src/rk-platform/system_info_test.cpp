/*
 * Checks the parser against fixed texts, then both queries against the running machine, so the
 * second test needs a readable /proc/meminfo with a MemAvailable line.
 */
#include "rk-platform/system_info.h"

#include <gtest/gtest.h>

namespace rk::platform {
namespace {

TEST(SystemInfo, ParsesMemAvailable) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> expected;
  };
  // Zero is a value, distinct from nullopt, which a missing line, a missing number or a unit other
  // than kB gives.
  const Case cases[] = {
      {"MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:   2048 kB\n", 2048u * 1024},
      {"MemAvailable: 0 kB\n", 0u},
      {"MemTotal: 100 kB\n", std::nullopt},  // kernels before 3.14
      {"MemAvailable: lots\n", std::nullopt},
      {"MemAvailable: 12 MB\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mem_available(c.text), c.expected) << c.text;
}

TEST(SystemInfo, ReadsThisMachine) {
  ASSERT_TRUE(logical_cpu_count().has_value());
  EXPECT_GE(*logical_cpu_count(), 1u);
  const auto available = available_physical_memory();
  ASSERT_TRUE(available.has_value());
  EXPECT_GT(*available, 0u);
}

}  // namespace
}  // namespace rk::platform
