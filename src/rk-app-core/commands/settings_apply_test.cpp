// Live apply of edited Settings and of a new key map.

#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/commands/keyboard_help.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/settings/keymap_file.h"

namespace rk::app {
namespace {

using testing::CommandRig;
using testing::RenderOp;

// The bytes passed to the last SetBackground call, or an empty vector when none was recorded, so a
// comparison with a colour then fails instead of reading a missing call.
std::vector<std::uint8_t> background(const testing::RecordingRenderHost& host) {
  const auto call = host.last(RenderOp::SetBackground);
  return call ? call->pixels : std::vector<std::uint8_t>{};
}

// Counts the RefreshOverlay requests still in the list. Nothing is removed here, so a test clears
// shell_requests first to count from a chosen point.
std::size_t overlay_refreshes(const AppCore& core) {
  return std::size_t(std::ranges::count_if(core.shell_requests, [](const ShellRequest& r) {
    return std::holds_alternative<shell::RefreshOverlay>(r);
  }));
}

// Gives the two letterboxes different colours, so the recorded background bytes tell which theme
// was applied.
class SettingsApply : public ::testing::Test {
 protected:
  SettingsApply() {
    rig.core.settings.letterbox = {1, 2, 3};
    rig.core.settings.letterbox_light = {201, 202, 203};
  }
  // The order of these members matters: the folder must exist before its path goes into
  // XDG_CONFIG_HOME, and the variable is set before the rig is built. Destruction runs the other
  // way round.
  testing::TestFolder config;
  rk::testing::ScopedEnv config_home{"XDG_CONFIG_HOME", config.path().c_str()};
  CommandRig rig;
};

// Under a theme given on the command line, choosing another appearance shows at once: the
// choice replaces the launch theme before the theme is applied.
TEST_F(SettingsApply, AnotherAppearanceUnderALaunchThemeShowsAtOnce) {
  AppCore& core = rig.core;
  core.overrides.theme = rk::cli::kThemeDark;
  core.apply_viewer_theme();
  ASSERT_TRUE(core.dark);
  Settings edited = core.settings;
  edited.appearance_mode = AppearanceMode::Light;
  core.apply_settings(edited);
  EXPECT_FALSE(core.overrides.theme.has_value());
  EXPECT_FALSE(core.dark);
  EXPECT_EQ(background(*rig.host), (std::vector<std::uint8_t>{201, 202, 203}));
  EXPECT_EQ(core.hud_palette, hud_palette_for(false));

  // Any other edit keeps the launch theme.
  core.overrides.theme = rk::cli::kThemeDark;
  // The appearance stays Light in both the old and the new record, so apply_settings does not
  // reset the launch theme, and Dark wins over the stored Light.
  edited.recursive = !edited.recursive;
  core.apply_settings(edited);
  EXPECT_TRUE(core.dark);
  EXPECT_EQ(background(*rig.host), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(SettingsApply, TheLetterboxOfTheThemeShownIsTheOneDrawn) {
  AppCore& core = rig.core;
  // Read only under AppearanceMode::System, which the edit below selects.
  core.os_dark = true;
  Settings edited = core.settings;
  edited.appearance_mode = AppearanceMode::System;
  edited.letterbox_light = {9, 9, 9};  // the light one: nothing visible changes
  core.apply_settings(edited);
  EXPECT_EQ(background(*rig.host), (std::vector<std::uint8_t>{1, 2, 3}));
  edited.letterbox = {50, 60, 70};
  core.apply_settings(edited);
  EXPECT_EQ(background(*rig.host), (std::vector<std::uint8_t>{50, 60, 70}));
}

TEST_F(SettingsApply, PacesScaleModeInfoLineAndMuteFollowTheRecord) {
  AppCore& core = rig.core;
  rig.show(0);
  core.view.zoom = 3.0f;
  core.view.pan_x = 40.0f;
  // The edit's 2.5 seconds must replace this pace, giving 2500 ms.
  core.slideshow_interval = std::chrono::milliseconds(700);  // set by the faster action
  core.overrides.mute = true;
  core.live_mute_override = kLiveMuteOn;
  core.info_shown = false;
  Settings edited = core.settings;
  edited.scale_mode = ScaleMode::Fill;
  edited.hold_delay_ms = 400;
  edited.slideshow_interval_secs = 2.5;
  edited.show_image_info = true;
  // Flipped so that it differs from the old record; only a changed value clears the launch mute
  // and the live override.
  edited.mute_live_audio = !edited.mute_live_audio;
  core.shell_requests.clear();
  core.apply_settings(edited);
  EXPECT_EQ(core.view.scale_mode, ViewScaleMode::Fill);
  EXPECT_FLOAT_EQ(core.view.zoom, 1.0f);
  EXPECT_FLOAT_EQ(core.view.pan_x, 0.0f);
  EXPECT_EQ(core.hold_delay, std::chrono::milliseconds(400));
  EXPECT_EQ(core.slideshow_interval, std::chrono::milliseconds(2500));
  EXPECT_TRUE(core.info_shown);
  EXPECT_FALSE(core.overrides.mute.has_value());
  EXPECT_EQ(core.live_mute_override, kLiveMuteNone);
  EXPECT_EQ(core.settings, edited);
  EXPECT_EQ(overlay_refreshes(core), 1u);

  // Zoom and pan stay while the scale mode does not change.
  core.view.zoom = 2.0f;
  edited.hold_delay_ms = 300;
  // The same record twice: the second call finds no changed field, yet still asks for an overlay
  // refresh. The requests were last cleared before the first edit, so the count of 1 below covers
  // three calls.
  core.apply_settings(edited);
  core.apply_settings(edited);
  EXPECT_FLOAT_EQ(core.view.zoom, 2.0f);
  EXPECT_EQ(overlay_refreshes(core), 1u) << "one overlay redraw however many edits";
}

// A rebound key works at once, shows in the keyboard help, and is written to keymap.toml.
TEST_F(SettingsApply, AReboundKeyWorksAtOnceShowsInTheHelpAndIsSaved) {
  AppCore& core = rig.core;
  // set_keymap writes the file only while this is set, and refreshes the overlay only while the
  // help is on and the panels are not hidden.
  core.settings_saving = true;
  core.help_on = true;
  // Counts on consecutive letter codes: A plus 9 is J.
  const KeyCode j = KeyCode(std::uint8_t(KeyCode::A) + 9);
  Keymap edited = core.keymap;
  edited.set_binding(Action::RotateCw, 0, KeyChord{.key = j});
  core.shell_requests.clear();
  core.set_keymap(edited);
  EXPECT_EQ(overlay_refreshes(core), 1u) << "the help panel is drawn again";
  const auto sections = keyboard_help_rows(core.keymap);
  bool shown = false;
  for (const HelpSection& section : sections) {
    for (const HelpRow& row : section.rows) shown |= row.keys.find('J') != std::string::npos;
  }
  EXPECT_TRUE(shown) << "J appears in the help list";
  rig.show(0);
  core.handle_event(event::KeyDown{.key = j});
  EXPECT_EQ(core.item_rotations[0], 1u);
  const auto path = keymap_path();
  ASSERT_TRUE(path.has_value());
  // Makes sure the file read back lies in the test's own folder and is not the user's key map.
  ASSERT_TRUE(path->string().starts_with(config.path().string()));
  std::vector<std::string> printed;
  EXPECT_EQ(load_keymap_from(*path, printed).bindings(Action::RotateCw).at(0), KeyChord{.key = j});

  // With the panels hidden only the key map changes.
  core.panels_hidden = true;
  core.shell_requests.clear();
  // The help is still on and set_keymap does not compare key maps, so only panels_hidden holds the
  // refresh back.
  core.set_keymap(core.keymap);
  EXPECT_EQ(overlay_refreshes(core), 0u);
}

}  // namespace
}  // namespace rk::app
