/*
 * Tests the choice of feed address, the check run to its end, and the way of a pending update
 * through the idle work and quitting. The pending slot belongs to the whole process, so the tests
 * share it and rely on finding it empty.
 */
#include "rk-app/shell/update_check.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/quit.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/shell_test_support.h"

namespace rk::app {
namespace {

// Sets RK_UPDATE_FEED for one test (none: unset) and restores it afterwards.
class FeedVariable {
 public:
  explicit FeedVariable(const char* value) {
    // Copied into a string at once, since the setenv or unsetenv below may invalidate the pointer
    // getenv returned.
    if (const char* old = std::getenv("RK_UPDATE_FEED")) saved_ = old;
    if (value) {
      ::setenv("RK_UPDATE_FEED", value, 1);
    } else {
      ::unsetenv("RK_UPDATE_FEED");
    }
  }
  ~FeedVariable() {
    if (saved_) {
      ::setenv("RK_UPDATE_FEED", saved_->c_str(), 1);
    } else {
      ::unsetenv("RK_UPDATE_FEED");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(UpdateFeed, TheVariableWinsWhenItIsTextEvenEmpty) {
  {
    // Each case has its own block, so the variable is restored before the next case sets it.
    FeedVariable unset(nullptr);
    const std::string built_in = update_feed_address();
    EXPECT_TRUE(built_in.starts_with("https://")) << built_in;
    EXPECT_TRUE(built_in.ends_with("/win")) << built_in;
  }
  {
    FeedVariable empty("");
    EXPECT_EQ(update_feed_address(), "");
  }
  {
    // The byte 0xFF never occurs in UTF-8, so this value is passed over for the built-in address.
    FeedVariable not_text("https://\xFF/feed");
    EXPECT_TRUE(update_feed_address().starts_with("https://updates.")) << update_feed_address();
  }
  {
    FeedVariable own("https://mirror.example/feed");
    EXPECT_EQ(update_feed_address(), "https://mirror.example/feed");
  }
}

TEST(UpdateCheck, NothingIsEverDownloadedHereWhateverTheFeed) {
  for (const char* feed : {"https://mirror.example/feed", "http://plain.example/feed", "", "x"}) {
    FeedVariable variable(feed);
    // Called directly rather than through start_update_check(), so the check has ended when the
    // slot is looked at.
    update_check_thread();
    EXPECT_FALSE(update_pending()) << feed;
  }
}

TEST(UpdateCheck, ADownloadedUpdateIsAnnouncedOnceAndNeverAppliedWithoutTheFramework) {
  testing::ShellRig rig;
  App& app = rig.app;
  app.core.hud_fonts = testing::pinned_hud_fonts();  // a toast is kept only when drawn
  about_to_wait(app);
  EXPECT_FALSE(app.core.toast);

  // Stored by hand, which stands in for a finished download.
  store_pending_update({"9.9.9"});
  about_to_wait(app);
  ASSERT_TRUE(app.core.toast);
  EXPECT_EQ(app.core.toast->text, kUpdateReadyToast);
  // With the first toast cleared, one present after the next idle pass could only be a new
  // announcement.
  app.core.toast.reset();
  about_to_wait(app);
  EXPECT_FALSE(app.core.toast) << "announced twice";

  // Quitting asks the framework to install it; without one the viewer ends as usual.
  quit(app);
  EXPECT_EQ(rig.diagnostics(),
            "Lumora Viewer: applying the downloaded update failed: update framework: not "
            "installed\n");
  // Quitting empties the slot even though applying failed.
  EXPECT_FALSE(update_pending());
  run_shell_requests(app);
  EXPECT_TRUE(app.exit_requested);
}

}  // namespace
}  // namespace rk::app
