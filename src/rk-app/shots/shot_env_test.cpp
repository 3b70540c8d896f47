// The panels screenshot's variables: malformed values give the defaults, never a failure, and a
// value that is not UTF-8 counts as absent.
#include "rk-app/shots/shot_env.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace rk::app {
namespace {

TEST(ShotEnv, PixelsPerPointTakeADecimalFloatTheToolkitCanUse) {
  const std::pair<std::optional<std::string>, float> cases[] = {
      {std::nullopt, 2.0f},
      {"1", 1.0f},
      {"3", 3.0f},
      {"1.5", 1.5f},
      {"+2.5", 2.5f},
      {"25e-1", 2.5f},
      {"0", 2.0f},
      {"-2", 2.0f},
      {"abc", 2.0f},
      {"", 2.0f},
      {"NaN", 2.0f},
      {"inf", 2.0f},
      {"1.5x", 2.0f},
      {" 1", 2.0f},
      {"+-1", 2.0f},
      // Beyond what the toolkit can lay out: the default, not a crash.
      {"1e-30", 2.0f},
      {"0.05", 2.0f},
      {"0.1", 0.1f},
      {"8", 8.0f},
      {"12", 2.0f},
      {"1e30", 2.0f},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(shot_pixels_per_point(value), expected) << value.value_or("(unset)");
  }
}

TEST(ShotEnv, WarmupRunsTakeUnsignedDigits) {
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {std::nullopt, 2},
      {"0", 0},
      {"+3", 3},
      {"7", 7},
      {"-1", 2},
      {" 3", 2},
      {"3.0", 2},
      {"", 2},
      {"+", 2},
      {"++3", 2},
      {"18446744073709551616", 2},  // one more than 64 bits hold
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(shot_warmup_runs(value), expected) << value.value_or("(unset)");
  }
}

TEST(ShotEnv, AnEmptyValueIsSetAndInvalidTextIsAbsent) {
  {
    rk::testing::ScopedEnv lag("RK_SHOT_LAG", "");
    EXPECT_EQ(shot_variable("RK_SHOT_LAG"), std::optional<std::string>(""));
  }
  {
    rk::testing::ScopedEnv lag("RK_SHOT_LAG", "\xff\xfe");
    EXPECT_EQ(shot_variable("RK_SHOT_LAG"), std::nullopt);
  }
  rk::testing::ScopedEnv lag("RK_SHOT_LAG", nullptr);
  EXPECT_EQ(shot_variable("RK_SHOT_LAG"), std::nullopt);
}

}  // namespace
}  // namespace rk::app
