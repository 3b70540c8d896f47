/*
 * Pins down the budget's text format, its default and its lookup, then the reader that spends such
 * a budget. The parsing and default tests use fixed numbers, while the lookup test changes the
 * process environment and so must not run beside other threads that read it. The reader tests feed
 * bytes from memory through BudgetReader and watch both the shared counter and the count of bytes
 * produced.
 */
#include "rk-archive/archive_ram_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "rk-archive/archive_test_support.h"
#include "rk-archive/budget_reader.h"
#include "rk-archive/source_terms.h"
#include "rk-platform/system_info.h"
#include "rk-source/archive_limits.h"
#include "support/scoped_env.h"

namespace rk::archive {
namespace {

TEST(ArchiveRamBudget, ParsesSizesWithSuffixes) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  // The cases cover both number paths: "512m" is read as a whole number, while "1e3k" goes through
  // the decimal one as 1000 x 1024. "100b" fails because a lone b is no suffix, and "g" because no
  // number is left.
  const Case cases[] = {
      {"512m", 536'870'912},
      {"2GB", 2'147'483'648},
      {"  1.5 g  ", 1'610'612'736},
      {"100", 100},
      {"100b", std::nullopt},
      {"10kb", 10'240},
      {"0", 0},
      {"+7", 7},
      {"-5", std::nullopt},
      {"inf", kUnlimitedBytes},
      {"99999999999g", kUnlimitedBytes},
      {"1e3k", 1'024'000},
      {"g", std::nullopt},
      {"1gbgb", std::nullopt},
      {"nan", std::nullopt},
      {"-0", 0},
      {"1k", 1024},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ram_budget(c.text), c.bytes) << c.text;
}

TEST(ArchiveRamBudget, DefaultLeavesRoomForTheSystem) {
  EXPECT_EQ(default_ram_budget(4'000'000'000), 855'754'905u);
  // Less memory than the reserve gives 0, not a wrapped difference.
  EXPECT_EQ(default_ram_budget(2'000'000'000), 0u);
  EXPECT_EQ(default_ram_budget(std::nullopt), 3'609'715'660u);
}

TEST(ArchiveRamBudget, ReadsTheVariableAtEveryCall) {
  const rk::testing::ScopedEnv restore("RK_ARCHIVE_RAM_BUDGET", "1k");
  EXPECT_EQ(archive_ram_budget(), 1024u);
  ::setenv("RK_ARCHIVE_RAM_BUDGET", "3m", 1);
  EXPECT_EQ(archive_ram_budget(), 3u << 20);
  ::setenv("RK_ARCHIVE_RAM_BUDGET", "lots", 1);
  ::testing::internal::CaptureStderr();
  // The call must sit between starting and reading the capture, as the message is printed during
  // it.
  const std::uint64_t fallback = archive_ram_budget();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Lumora Viewer: ignoring unparseable RK_ARCHIVE_RAM_BUDGET=lots\n");
  ::unsetenv("RK_ARCHIVE_RAM_BUDGET");
  // The default follows the available memory, which moves a little between two readings.
  const double now =
      static_cast<double>(default_ram_budget(rk::platform::available_physical_memory()));
  // The budget is 0.6 of the memory, so 256 MiB of tolerance here allows for a shift of about 427
  // MiB in available memory.
  EXPECT_NEAR(static_cast<double>(fallback), now, 256.0 * 1024 * 1024);
}

TEST(BudgetReader, ClipsReadsToTheBudgetAndRefusesAtZero) {
  testing::MemoryReader inner(Bytes(10'000, 7));
  auto budget = make_budget_counter(100);
  BudgetReader reader(inner, budget, ArchiveLimits{}.max_total_bytes);
  Bytes buffer(4096);
  auto n = reader.read(buffer);
  ASSERT_TRUE(n);
  // The buffer has room for 4096 bytes and the source holds 10,000, so only the budget can have
  // cut the read to 100.
  EXPECT_EQ(*n, 100u);
  EXPECT_EQ(budget->load(), 0u);
  auto refused = reader.read(buffer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(refused.error().text(), "archive metadata exceeds sanity limits");
}

TEST(BudgetReader, UnlimitedBudgetIsNeverCounted) {
  testing::MemoryReader inner(Bytes(10'000, 7));
  auto budget = make_budget_counter(kUnlimitedBytes);
  BudgetReader reader(inner, budget, ArchiveLimits{}.max_total_bytes);
  Bytes chunk(4096);
  std::size_t total = 0;
  for (;;) {
    auto n = reader.read(chunk);
    ASSERT_TRUE(n);
    // The reads give 4096, 4096 and 1808 bytes, then 0 for the end of the data.
    if (*n == 0) break;
    total += *n;
  }
  EXPECT_EQ(total, 10'000u);
  // An all-ones counter is a marker, not an amount; subtracting from it would turn it into an
  // ordinary budget.
  EXPECT_EQ(budget->load(), kUnlimitedBytes);
  EXPECT_EQ(reader.produced(), 10'000u);
}

TEST(BudgetReader, CapCountsEveryDeliveredByte) {
  testing::MemoryReader inner(Bytes(100, 7));
  BudgetReader reader(inner, make_budget_counter(kUnlimitedBytes), 10);
  Bytes buffer(8);
  ASSERT_EQ(reader.read(buffer).value(), 8u);
  Bytes two(2);
  ASSERT_EQ(reader.read(two).value(), 2u);  // exactly the cap passes
  auto past = reader.read(two);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().text(), "the archive expands past the sanity limit");
  // The refused read still counts: its two bytes had already been taken from the inner reader,
  // which makes 8 + 2 + 2.
  EXPECT_EQ(reader.produced(), 12u);
}

}  // namespace
}  // namespace rk::archive
