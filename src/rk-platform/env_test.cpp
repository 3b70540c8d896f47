/*
 * Changes real variables of the test process to check that a switch reads at first use, not at
 * construction, and that unset differs from empty.
 */
#include "rk-platform/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rk::platform {
namespace {

TEST(EnvSwitch, ReadsOnceOnFirstUse) {
  ::setenv("RK_TEST_SWITCH", "first", 1);
  EnvSwitch sw("RK_TEST_SWITCH");
  ::setenv("RK_TEST_SWITCH", "second", 1);  // before first use: this is what is read
  EXPECT_TRUE(sw.equals("second"));
  ::setenv("RK_TEST_SWITCH", "third", 1);
  ::unsetenv("RK_TEST_SWITCH");
  // The first use above fixed the value, so even removing the variable changes nothing.
  EXPECT_TRUE(sw.is_set()) << "later changes are not seen";
  EXPECT_EQ(sw.value(), "second");
}

TEST(EnvSwitch, UnsetAndEmpty) {
  ::unsetenv("RK_TEST_UNSET");
  EnvSwitch unset("RK_TEST_UNSET");
  EXPECT_FALSE(unset.is_set());
  EXPECT_FALSE(unset.equals(""));
  ::setenv("RK_TEST_EMPTY", "", 1);
  EnvSwitch empty("RK_TEST_EMPTY");
  EXPECT_TRUE(empty.is_set()) << "set to the empty text still counts as set";
  EXPECT_TRUE(empty.equals(""));
}

}  // namespace
}  // namespace rk::platform
