/*
 * Checks the choice of base folder against a table of environments, then the creation of a folder
 * whose parents are missing. The tests change environment variables for the whole process and do
 * not restore them, so each sets the ones its result depends on.
 */
#include "rk-platform/preference_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace rk::platform {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* xdg;  // nullptr: unset
  const char* home;
  const char* expected;  // nullptr: an error
};

TEST(PreferenceFolder, FollowsXdgRules) {
  const Case cases[] = {
      {"/xdg/config", "/home/ann", "/xdg/config/LumoraViewer"},
      {nullptr, "/home/ann", "/home/ann/.config/LumoraViewer"},
      {"", "/home/ann", "/home/ann/.config/LumoraViewer"},
      {"relative/dir", "/home/ann", "/home/ann/.config/LumoraViewer"},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The 1 lets setenv replace the previous row's value. Unset and empty are separate cases,
    // hence nullptr beside "".
    c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    const auto folder = preference_folder();
    if (c.expected) {
      // ASSERT leaves the test here on failure, before an error result could be dereferenced.
      ASSERT_TRUE(folder) << folder.error().text();
      EXPECT_EQ(folder->string(), c.expected);
    } else {
      EXPECT_FALSE(folder);
    }
  }
}

TEST(PreferenceFolder, EnsureCreatesMissingLevels) {
  const fs::path base = fs::temp_directory_path() / ("rk-prefs-" + std::to_string(::getpid()));
  fs::remove_all(base);
  ::setenv("XDG_CONFIG_HOME", (base / "deep" / "config").c_str(), 1);
  const auto folder = ensure_preference_folder();
  ASSERT_TRUE(folder) << folder.error().text();
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(*folder, base / "deep" / "config" / "LumoraViewer");
  // On this second call mkdir meets EEXIST at each level.
  EXPECT_TRUE(ensure_preference_folder()) << "an existing folder is fine";
  fs::remove_all(base);
}

}  // namespace
}  // namespace rk::platform
