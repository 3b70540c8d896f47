#include "rk-app-core/settings/settings_file.h"

#include <gtest/gtest.h>

#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/settings/settings_toml.h"
#include "support/unprivileged.h"

namespace rk::app {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TestFolder;
using testing::write_file;

Settings changed() {
  Settings s;
  s.recursive = false;
  s.info_opacity = 33;
  s.last_folder = "/srv/photos";
  return s;
}

// The preference folder of the program, in a test folder.
struct PreferenceFolder {
  TestFolder folder;
  ScopedEnv config{"XDG_CONFIG_HOME", folder.path().c_str()};
  std::filesystem::path prefs = folder / "LumoraViewer";
  std::filesystem::path file = prefs / "settings.toml";
};

TEST(SettingsFileTest, SavesAndLoadsThroughTheFile) {
  PreferenceFolder home;
  EXPECT_EQ(load_settings(), Settings{});  // no file yet
  ASSERT_TRUE(save_settings(changed()));
  EXPECT_EQ(read_text(home.file), settings_to_toml(changed()).value());
  EXPECT_FALSE(std::filesystem::exists(home.prefs / "settings.toml.tmp"));
  EXPECT_EQ(load_settings(), changed());
}

TEST(SettingsFileTest, UnusableFilesGiveTheDefaults) {
  TestFolder folder;
  const auto file = folder / "settings.toml";
  write_file(file, "recursive = false\nlast_folder = \"caf\xE9\"\n");  // not UTF-8
  EXPECT_EQ(load_settings_from(file), Settings{});
  write_file(file, "recursive = false\ninfo_opacity = 300\n");
  EXPECT_EQ(load_settings_from(file), Settings{});
  // Far too large to be a settings file: refused before it is read.
  write_file(file, "recursive = false\n");
  std::filesystem::resize_file(file, 64 * 1024 * 1024);
  EXPECT_EQ(load_settings_from(file), Settings{});
  EXPECT_EQ(load_settings_from(folder.path()), Settings{});  // a folder, not a file
}

TEST(SettingsFileTest, FailedSaveLeavesTheOldFileIntact) {
  PreferenceFolder home;
  ASSERT_TRUE(save_settings(changed()));
  const std::string before = read_text(home.file);

  // The temporary file cannot be created: a folder stands in its place.
  std::filesystem::create_directory(home.prefs / "settings.toml.tmp");
  Settings other = changed();
  other.info_opacity = 90;
  EXPECT_FALSE(save_settings(other));
  EXPECT_EQ(read_text(home.file), before);
  std::filesystem::remove(home.prefs / "settings.toml.tmp");

  // A record that cannot be written: nothing is touched.
  other.picker_dir = std::filesystem::path("/bad\xFF");
  EXPECT_FALSE(save_settings(other));
  EXPECT_EQ(read_text(home.file), before);
  EXPECT_EQ(load_settings(), changed());
}

TEST(SettingsFileTest, ReadOnlyFolderFailsTheSaveAndKeepsTheOldFile) {
  namespace fs = std::filesystem;
  PreferenceFolder home;
  const auto& prefs = home.prefs;
  const auto& file = home.file;
  ASSERT_TRUE(save_settings(changed()));
  const std::string before = read_text(file);

  // The user's own folder, made read-only; the save runs as that user.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(prefs.c_str(), rk::testing::kUnprivilegedId, rk::testing::kUnprivilegedId),
              0);
  }
  fs::permissions(prefs, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  const int code = rk::testing::run_unprivileged([&] {
    Settings other = changed();
    other.info_opacity = 90;
    return save_settings(other) ? 1 : 0;
  });
  fs::permissions(prefs, fs::perms::owner_all, fs::perm_options::add);
  if (code == rk::testing::kPrivilegesKept) GTEST_SKIP() << "root could not be given up";
  EXPECT_EQ(code, 0) << "the save reported success";
  EXPECT_EQ(read_text(file), before);
  EXPECT_FALSE(fs::exists(prefs / "settings.toml.tmp"));
}

TEST(SettingsFileTest, UsesThePreferenceFolder) {
  TestFolder folder;
  const ScopedEnv config("XDG_CONFIG_HOME", folder.path().c_str());
  EXPECT_EQ(settings_path(), folder / "LumoraViewer" / "settings.toml");
  EXPECT_EQ(load_settings(), Settings{});
  ASSERT_TRUE(save_settings(changed()));  // creates the folder
  EXPECT_EQ(load_settings(), changed());

  // A plain file where the preference folder belongs: the save fails, the loaded value stays.
  std::filesystem::remove_all(folder / "LumoraViewer");
  write_file(folder / "LumoraViewer", "not a folder");
  EXPECT_FALSE(save_settings(changed()));
  EXPECT_EQ(read_text(folder / "LumoraViewer"), "not a folder");
}

TEST(SettingsFileTest, NoPreferenceFolderMeansDefaultsAndNoSave) {
  const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(settings_path(), std::nullopt);
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_FALSE(save_settings(changed()));
}

}  // namespace
}  // namespace rk::app
