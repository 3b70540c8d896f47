/*
 * Checks the error text open_update_manager gives for each feed address in a table, since the
 * Linux build never returns a manager.
 */
#include "rk-platform/update_framework.h"

#include <gtest/gtest.h>

namespace rk::platform {
namespace {

TEST(UpdateFramework, LinuxHasNoneAndRefusesInsecureFeeds) {
  struct Case {
    const char* feed;
    std::string_view answer;
  };
  // The upper-case scheme passes because the address is lowered before the comparison; "https:/"
  // with one slash fails the prefix test.
  const Case cases[] = {
      {"https://updates.example.org/win", kUpdateFrameworkNotInstalled},
      {"HTTPS://updates.example.org/win", kUpdateFrameworkNotInstalled},
      {"", kUpdateFrameworkNotInstalled},
      {"http://updates.example.org/win", kUpdateFeedNotHttps},
      {"file:///tmp/feed", kUpdateFeedNotHttps},
      {"https:/missing-slash", kUpdateFeedNotHttps},
  };
  for (const auto& c : cases) {
    auto manager = open_update_manager(c.feed);
    ASSERT_FALSE(manager) << c.feed;
    EXPECT_EQ(manager.error(), c.answer) << c.feed;
  }
}

}  // namespace
}  // namespace rk::platform
