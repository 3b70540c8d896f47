/*
 * Checks how raw switch text is interpreted and that a switch keeps its first answer. Most tests
 * hand text straight to the rule functions, so they neither depend on the environment nor change
 * it. The last one goes through the real getters and sets variables with ScopedEnv.
 */
#include "rk-app-core/engine/engine_flags.h"

#include <gtest/gtest.h>

#include "rk-app-core/engine/test_folder.h"

namespace rk::app {
namespace {

using Raw = std::optional<std::string>;

TEST(EngineFlags, ScalePolicyTurnsGpuScalingOffOnlyForExactlyCpu) {
  EXPECT_TRUE(scale_policy_allows_gpu(std::nullopt));
  EXPECT_FALSE(scale_policy_allows_gpu(Raw("cpu")));
  for (const char* other : {"CPU", "cpu ", "", "gpu", "\xff"}) {
    EXPECT_TRUE(scale_policy_allows_gpu(Raw(other))) << other;
  }
}

TEST(EngineFlags, ThumbDiagIsOnForAnythingButZeroAndValidText) {
  EXPECT_FALSE(thumb_diag_rule(std::nullopt));
  EXPECT_TRUE(thumb_diag_rule(Raw("")));
  EXPECT_TRUE(thumb_diag_rule(Raw("1")));
  EXPECT_TRUE(thumb_diag_rule(Raw("00")));
  EXPECT_FALSE(thumb_diag_rule(Raw("0")));
  // A lone 0xC3 opens a two-byte UTF-8 sequence that never ends, so the text is invalid and the
  // switch stays off.
  EXPECT_FALSE(thumb_diag_rule(Raw("\xc3")));
}

TEST(EngineFlags, DerivationIntegers) {
  struct Case {
    Raw raw;
    std::int32_t bias;
    std::uint32_t kernel;
  };
  // Each text goes through both rules: "2" is outside the bias range but a valid kernel, while
  // "-2" is a valid bias and no kernel.
  const Case cases[] = {
      {std::nullopt, -1, 3},
      {Raw("-2"), -2, 3},
      {Raw("1"), 1, 3},
      {Raw("2"), -1, 2},
      {Raw("-3"), -1, 3},
      {Raw("+3"), -1, 3},
      {Raw("+1"), 1, 3},
      {Raw("4"), -1, 3},
      {Raw("-2 "), -1, 3},
      {Raw("0x1"), -1, 3},
      {Raw("1.0"), -1, 3},
      {Raw(""), -1, 3},
      {Raw("abc"), -1, 3},
      {Raw("-"), -1, 3},
      {Raw("0"), 0, 3},
      {Raw("003"), -1, 3},
      {Raw("99999999999999999999"), -1, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mip_bias_rule(c.raw), c.bias) << c.raw.value_or("<unset>");
    EXPECT_EQ(kernel_rule(c.raw), c.kernel) << c.raw.value_or("<unset>");
  }
}

TEST(EngineFlags, ReadOnceForTheLifeOfTheProcess) {
  testing::ScopedEnv first("RK_DERIVE_KERNEL", "2");
  const std::uint32_t kept = derive_kernel();
  // The variable is set to whichever value was not kept, so a second read would show whatever the
  // first answer was.
  testing::ScopedEnv changed("RK_DERIVE_KERNEL", kept == 2 ? "3" : "2");
  EXPECT_EQ(derive_kernel(), kept);
  const bool perf = perf_diag();
  testing::ScopedEnv perf_changed("RK_PERF", perf ? nullptr : "1");
  EXPECT_EQ(perf_diag(), perf);
}

}  // namespace
}  // namespace rk::app
