// Saving the preference files from a real core: the settings through the frame tick's due save,
// the key map as the settings window's apply writes it. A save that fails is told once a session,
// on stderr with the file and the system's error and as a toast; a failure met before the HUD can
// draw waits for it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/settings/keymap_file.h"
#include "rk-app-core/settings/settings_file.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::CoreRig;

struct SaveRig : CoreRig {
  SaveRig() : CoreRig(testing::opened_items(testing::named_items(1))) {
    open_window();
    core.hud_fonts = testing::pinned_hud_fonts();
  }
  testing::TestFolder config;
  testing::ScopedEnv config_home{"XDG_CONFIG_HOME", config.path().c_str()};
  fs::path prefs = config / "LumoraViewer";

  void save_settings_at_tick() {
    core.settings_save_at = core.frame_time;
    core.handle_event(event::Tick{core.frame_time});
  }
};

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PreferenceSaves, AFailedSaveIsToldOnceASession) {
  struct Case {
    const char* file;
    const char* what;
    void (*save)(SaveRig&);
  };
  const Case cases[] = {
      {"settings.toml", "settings", [](SaveRig& rig) { rig.save_settings_at_tick(); }},
      {"keymap.toml", "shortcuts", [](SaveRig& rig) { rig.core.save_keymap_file(); }},
  };
  for (const Case& c : cases) {
    SaveRig rig;
    // A folder where the file belongs: the new file cannot be renamed over it.
    fs::create_directories(rig.prefs / c.file);
    c.save(rig);
    const std::string said = rig.diagnostics();
    EXPECT_EQ(count_of(said, "not saved"), 1u) << said;
    EXPECT_NE(said.find(fmt::format("Lumora Viewer: {} not saved to {}: rename: Is a directory",
                                    c.what, (rig.prefs / c.file).string())),
              std::string::npos)
        << said;
    ASSERT_TRUE(rig.core.toast) << c.what;
    EXPECT_EQ(rig.core.toast->text, fmt::format("Can't save {}: Is a directory", c.what));

    // The next failure of the session is not told again.
    rig.core.toast.reset();
    c.save(rig);
    EXPECT_EQ(count_of(rig.diagnostics(), "not saved"), 1u) << rig.diagnostics();
    EXPECT_FALSE(rig.core.toast) << c.what;
    EXPECT_TRUE(fs::is_directory(rig.prefs / c.file));
  }
}

TEST(PreferenceSaves, AFailureBeforeTheHudCanDrawIsToastedWhenItCan) {
  SaveRig rig;
  rig.core.hud_fonts.reset();
  fs::create_directories(rig.prefs / "settings.toml");
  rig.save_settings_at_tick();
  EXPECT_FALSE(rig.core.toast);
  EXPECT_NE(rig.diagnostics().find("settings not saved"), std::string::npos);

  rig.core.hud_fonts = testing::pinned_hud_fonts();
  rig.core.handle_event(event::Tick{rig.core.frame_time});
  ASSERT_TRUE(rig.core.toast);
  EXPECT_EQ(rig.core.toast->text, "Can't save settings: Is a directory");
}

TEST(PreferenceSaves, ASavedSettingIsOnDiskAndNothingIsTold) {
  SaveRig rig;
  rig.core.settings.hold_delay_ms = 900;
  rig.save_settings_at_tick();
  EXPECT_EQ(load_settings_from(rig.prefs / "settings.toml").hold_delay_ms, 900u);
  EXPECT_EQ(rig.diagnostics().find("not saved"), std::string::npos) << rig.diagnostics();
  EXPECT_FALSE(rig.core.toast);
}

TEST(PreferenceSaves, ASettingsFileThatMustStayIsNeverReplaced) {
  // As a launch leaves it when the settings file is there but could not be read: not even the
  // saves that happen while settings saving is off (the Live Photo mute) replace it.
  SaveRig rig;
  rig.core.settings_file_replaceable = false;
  rig.save_settings_at_tick();
  rig.core.run_action(Action::MuteLiveAudio);
  EXPECT_FALSE(fs::exists(rig.prefs / "settings.toml"));
  EXPECT_EQ(rig.diagnostics().find("not saved"), std::string::npos) << rig.diagnostics();
}

}  // namespace
}  // namespace rk::app
