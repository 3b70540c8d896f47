// Listing the current folder again: the recursive switch (Ctrl+R), the show-archives switch of
// the View menu and of the settings window, over a real folder with a sub-folder and a zip. The
// listings run as the program runs them: the core's StartScan request started by start_scan, the
// scan worker on its own thread, its batches taken by the loop's poll.

#include <gtest/gtest.h>

#include "rk-app-core/commands/open_test_support.h"
#include "rk-app-core/engine/open_plan.h"
#include "rk-app-core/settings/settings_file.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::requests_of;

class ListingToggles : public ::testing::Test {
 protected:
  ListingToggles() {
    testing::make_jpegs({pics / "a.jpg", pics / "b.jpg", pics / "sub" / "c.jpg"});
    EXPECT_TRUE(testing::run_quietly("cd " + testing::shell_quote(pics) +
                                     " && zip -q -0 photos.zip a.jpg"));
    core.settings.recursive = false;  // newly opened folders are listed flat
    core.settings_saving = true;
  }

  // Runs the listing the core asked for as the shell's executor and its loop do.
  void run_listings() { rig.run_requested_listing(); }

  std::vector<std::string> listed_names() const {
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < core.item_count(); ++i) {
      names.push_back(core.source->item_path(i)->lexically_relative(pics).generic_string());
    }
    return names;
  }

  std::string toast() const { return core.toast ? core.toast->text : std::string(); }
  fs::path settings_file() const { return dir / "config" / "LumoraViewer" / kSettingsFileName; }

  testing::TestFolder dir;
  testing::ScopedEnv config_home{"XDG_CONFIG_HOME", (dir / "config").c_str()};
  fs::path pics = dir / "pics";
  testing::OpenRig rig;
  AppCore& core = rig.core;
};

TEST_F(ListingToggles, CtrlRListsTheFolderWithItsSubFoldersAndBackKeepingTheShownFile) {
  core.open_path(pics, pics / "b.jpg");
  run_listings();
  ASSERT_EQ(listed_names(), (std::vector<std::string>{"a.jpg", "b.jpg", "photos.zip"}));
  EXPECT_FALSE(core.recursive);

  const event::KeyDown ctrl_r{.ctrl = true, .key = letter_key('R')};
  core.handle_event(ctrl_r);
  EXPECT_EQ(toast(), "Recursive folders: on");
  const auto scans = requests_of<shell::StartScan>(core.shell_requests);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0]->plan.paths, std::vector<fs::path>{pics});
  EXPECT_TRUE(scans[0]->plan.recursive);
  EXPECT_EQ(scans[0]->plan.focus, pics / "b.jpg");
  EXPECT_FALSE(core.recursive) << "the flag follows the new listing when it arrives";
  run_listings();
  EXPECT_EQ(listed_names(),
            (std::vector<std::string>{"a.jpg", "b.jpg", "photos.zip", "sub/c.jpg"}));
  EXPECT_TRUE(core.recursive);
  EXPECT_EQ(rig.current_path(), pics / "b.jpg");

  core.handle_event(ctrl_r);
  EXPECT_EQ(toast(), "Recursive folders: off");
  run_listings();
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"a.jpg", "b.jpg", "photos.zip"}));
  EXPECT_FALSE(core.recursive);
  EXPECT_EQ(rig.current_path(), pics / "b.jpg");
  EXPECT_FALSE(load_settings_from(settings_file()).recursive)
      << "the switch is for this folder: newly opened folders keep the saved choice";
}

TEST_F(ListingToggles, ShowArchivesFlipsTheSavedSettingAndListsTheFolderAgain) {
  core.open_path(pics, pics / "b.jpg");
  run_listings();
  ASSERT_TRUE(core.settings.show_archives);

  core.run_action(Action::ShowArchives);
  EXPECT_FALSE(core.settings.show_archives);
  EXPECT_FALSE(load_settings_from(settings_file()).show_archives);
  EXPECT_EQ(toast(), "Show archives: off");
  run_listings();
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(rig.current_path(), pics / "b.jpg");

  core.settings_saving = false;
  core.run_action(Action::ShowArchives);
  EXPECT_TRUE(core.settings.show_archives);
  EXPECT_FALSE(load_settings_from(settings_file()).show_archives) << "saving is off";
  EXPECT_EQ(toast(), "Show archives: on");
  run_listings();
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"a.jpg", "b.jpg", "photos.zip"}));
}

TEST_F(ListingToggles, WithoutAFolderListingOnlyTheArchivesSettingChanges) {
  // Two files opened together are listed at once, from no folder listing.
  core.open_launch_target(plan_open_request(launch::Files{{pics / "b.jpg", pics / "a.jpg"}}));
  ASSERT_EQ(core.item_count(), 2u);
  core.shell_requests.clear();

  core.run_action(Action::Recursive);
  EXPECT_EQ(toast(), "") << "nothing to list again, nothing to say";
  core.run_action(Action::ShowArchives);
  EXPECT_FALSE(core.settings.show_archives);
  EXPECT_EQ(toast(), "Show archives: off");
  EXPECT_TRUE(requests_of<shell::StartScan>(core.shell_requests).empty());
  EXPECT_EQ(core.item_count(), 2u);
}

TEST_F(ListingToggles, TheSettingsWindowsArchivesSwitchListsTheFolderAgain) {
  core.open_path(pics, pics / "b.jpg");
  run_listings();

  // Another edit lists nothing again.
  Settings edited = core.settings;
  edited.slideshow_interval_secs = 7.0;
  core.handle_event(event::Dialog{dialog::SettingsEdited{edited, std::nullopt, true}});
  EXPECT_TRUE(requests_of<shell::StartScan>(core.shell_requests).empty());

  edited.show_archives = false;
  core.handle_event(event::Dialog{dialog::SettingsEdited{edited, std::nullopt, true}});
  const auto scans = requests_of<shell::StartScan>(core.shell_requests);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_FALSE(scans[0]->plan.recursive) << "the listing keeps its own recursion";
  run_listings();
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(rig.current_path(), pics / "b.jpg");
}

}  // namespace
}  // namespace rk::app
