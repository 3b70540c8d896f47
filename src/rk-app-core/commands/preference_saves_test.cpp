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

// A preference file the user made read-only (mode 0444) is how they freeze it: the settings
// window's edits apply, the file keeps its bytes and its mode, and the user is told once. The
// mode binds root here too, who may write any file.
TEST(PreferenceSaves, AReadOnlyFileIsToldOnceAndNeverReplaced) {
  struct Case {
    const char* file;
    const char* what;
    const char* toast;
    void (*edit)(SaveRig&);
  };
  const Case cases[] = {
      {"settings.toml", "settings",
       "Settings file is read-only: changes last until the viewer closes",
       [](SaveRig& rig) {
         Settings edited = rig.core.settings;
         edited.hold_delay_ms += 100;
         rig.core.apply_settings(edited);
         rig.save_settings_at_tick();
       }},
      {"keymap.toml", "shortcuts",
       "Shortcuts file is read-only: changes last until the viewer closes",
       [](SaveRig& rig) {
         Keymap edited = rig.core.keymap;
         edited.remove_binding(Action::Next, 0);
         rig.core.set_keymap(std::move(edited));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SaveRig rig;
    fs::create_directories(rig.prefs);
    const fs::path file = rig.prefs / c.file;
    const std::string before = "# frozen by the user\n";
    testing::write_file(file, before);
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(file, read_only);

    c.edit(rig);
    EXPECT_EQ(testing::read_text(file), before);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, read_only);
    EXPECT_FALSE(fs::exists(rig.prefs / (std::string(c.file) + ".tmp")));
    ASSERT_TRUE(rig.core.toast);
    EXPECT_EQ(rig.core.toast->text, c.toast);
    EXPECT_NE(rig.diagnostics().find(fmt::format(
                  "Lumora Viewer: {} not saved to {}: the file is read-only; changes last until "
                  "the viewer closes",
                  c.what, file.string())),
              std::string::npos)
        << rig.diagnostics();

    // The next edit is kept in memory as well and not told again.
    rig.core.toast.reset();
    c.edit(rig);
    EXPECT_FALSE(rig.core.toast);
    EXPECT_EQ(count_of(rig.diagnostics(), "not saved"), 1u) << rig.diagnostics();
    EXPECT_EQ(testing::read_text(file), before);
  }
}

// A settings file with comments that are not UTF-8 text (a Latin-1 editor's), loaded as the
// launch loads it and saved by the core: the comments are reported and left out, the file as it
// was is kept, and every value the user set is on disk after the save, beside the change.
TEST(PreferenceSaves, ACommentThatIsNotTextLosesNoSettingToTheNextSave) {
  SaveRig rig;
  fs::create_directories(rig.prefs);
  const fs::path file = rig.prefs / "settings.toml";
  const std::string original =
      "# caf\xE9\n"
      "recursive = false\n"
      "start_speed = 3.0\n"
      "ramp_secs = 7.8\n"
      "scale_mode = \"fill\"\n"
      "info_opacity = 33\n"
      "slideshow_interval_secs = 2.5\n"
      "last_folder = \"/srv/photos\"\n"
      "hold_delay_ms = 400 # d\xE9j\xE0 vu\n";
  testing::write_file(file, original);
  Settings expected;
  expected.recursive = false;
  expected.start_speed = 3.0f;
  expected.ramp_secs = 7.8f;
  expected.scale_mode = ScaleMode::Fill;
  expected.info_opacity = 33;
  expected.slideshow_interval_secs = 2.5;
  expected.last_folder = "/srv/photos";
  expected.hold_delay_ms = 400;

  const SettingsLoad loaded = load_settings();
  EXPECT_EQ(loaded.settings, expected);
  EXPECT_EQ(loaded.printed,
            (std::vector<std::string>{
                "Lumora Viewer settings: the comment on line 1 is not UTF-8 text and is left out",
                "Lumora Viewer settings: the comment on line 9 is not UTF-8 text and is left out",
                fmt::format("Lumora Viewer settings: {} as it was is kept as {}.bad", file.string(),
                            file.string()),
            }));
  EXPECT_TRUE(loaded.may_save);
  EXPECT_EQ(testing::read_text(rig.prefs / "settings.toml.bad"), original);

  rig.core.settings = loaded.settings;
  rig.core.settings_file_replaceable = loaded.may_save;
  rig.core.settings.show_archives = false;
  rig.save_settings_at_tick();
  expected.show_archives = false;
  EXPECT_EQ(load_settings_from(file), expected);
  EXPECT_EQ(testing::read_text(rig.prefs / "settings.toml.bad"), original);
}

// A slider's value is saved as the user set it and reads back as the same float.
TEST(PreferenceSaves, ASliderValueIsSavedAsTheUserSetIt) {
  SaveRig rig;
  Settings edited = rig.core.settings;
  edited.ramp_secs = 7.8f;
  edited.subtitle_style.size_pct = 0.05f;
  rig.core.apply_settings(edited);
  rig.save_settings_at_tick();
  const std::string text = testing::read_text(rig.prefs / "settings.toml");
  EXPECT_NE(text.find("\nramp_secs = 7.8\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nsize_pct = 0.05\n"), std::string::npos) << text;
  EXPECT_EQ(load_settings_from(rig.prefs / "settings.toml"), edited);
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
