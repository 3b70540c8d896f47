// The toolbar: which buttons show at which width, its texts (hover, interval, position), button
// colours, and its row driven with the pointer: clicks append RunAction, a held stepping button
// is reported on every pass until the release, disabled buttons do nothing.
#include "rk-app/overlay/toolbar.h"

#include <gtest/gtest.h>

#include "rk-app-core/settings/test_chords.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_test_gui.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;

// Copies the labels into strings so a failed comparison prints readable lists. With the default
// model the play button reads "Play".
std::vector<std::string> labels_at(float width, const ToolbarModel& model = {}) {
  std::vector<std::string> out;
  for (const auto& b : toolbar_buttons(model, toolbar_flags(width))) out.emplace_back(b.label);
  return out;
}

// Checks each step at its exact width, and the first and last also one point below.
TEST(Toolbar, OptionalPairsJoinAtTheirWidths) {
  const std::vector<std::string> fixed = {"Previous", "Next",        "Play",      "Slideshow",
                                          "Delete",   "Folder tree", "Info line", "Info panel"};
  EXPECT_EQ(labels_at(556), fixed);
  EXPECT_EQ(labels_at(557), (std::vector<std::string>{"Previous", "Next", "Previous random",
                                                      "Random", "Play", "Slideshow", "Delete",
                                                      "Folder tree", "Info line", "Info panel"}));
  EXPECT_EQ(labels_at(637),
            (std::vector<std::string>{"Previous", "Next", "Previous random", "Random", "Play",
                                      "Slideshow", "Rotate left", "Rotate right", "Delete",
                                      "Folder tree", "Info line", "Info panel"}));
  EXPECT_EQ(labels_at(717), (std::vector<std::string>{
                                "Previous", "Next", "Previous random", "Random", "Previous folder",
                                "Next folder", "Play", "Slideshow", "Rotate left", "Rotate right",
                                "Delete", "Folder tree", "Info line", "Info panel"}));
  // One point short of the folder pair: random and rotate show, folders do not.
  EXPECT_EQ(toolbar_flags(716), (ToolbarFlags{true, true, false}));
}

TEST(Toolbar, PlayBecomesPauseAndStatesFollowTheModel) {
  ToolbarModel model;
  model.playing = true;
  model.can_play = true;
  model.folders_on = true;
  // At 400 points only the eight fixed buttons are present, so index 2 is play, 4 is Delete and 5
  // is Folder tree.
  const auto buttons = toolbar_buttons(model, toolbar_flags(400));
  EXPECT_EQ(buttons[2].label, "Pause");
  EXPECT_EQ(buttons[2].icon, ui::Icon::Pause);
  EXPECT_TRUE(buttons[2].active);
  EXPECT_FALSE(buttons[4].enabled) << "Delete without a file path";
  EXPECT_TRUE(buttons[5].active);
}

TEST(Toolbar, Texts) {
  Keymap map = default_keymap();
  EXPECT_EQ(action_hint(map, "Next", Action::Next), "Next  (Space)");
  EXPECT_EQ(action_hint(map, "Delete", Action::Delete), "Delete  (Delete)");
  // With its chords gone, the hint must fall back to the label without empty brackets.
  map.replace_bindings(Action::Next, {});
  EXPECT_EQ(action_hint(map, "Next", Action::Next), "Next");
  EXPECT_EQ(slideshow_interval_text(4s), "4s");
  EXPECT_EQ(slideshow_interval_text(500ms), "0.5s");
  EXPECT_EQ(slideshow_interval_text(2500ms), "2.5s");
  // 24.49 tenths round down to 24; a negative interval, next, is held at zero.
  EXPECT_EQ(slideshow_interval_text(2449ms), "2.4s");
  EXPECT_EQ(slideshow_interval_text(-3s), "0s");
  ToolbarModel model;
  EXPECT_EQ(toolbar_position_text(model), std::nullopt);
  // The outer braces fill the optional, the inner ones its pair.
  model.position = {{12, 340}};
  EXPECT_EQ(toolbar_position_text(model), "12 / 340");
}

TEST(Toolbar, ButtonFillsAndTints) {
  const ui::Palette p = ui::palette(true);
  EXPECT_EQ(toolbar_button_fill(p, true, false, false, false), std::nullopt);
  EXPECT_EQ(toolbar_button_fill(p, true, false, true, false), p.control_hover);
  EXPECT_EQ(toolbar_button_fill(p, true, true, false, false), p.accent);
  EXPECT_EQ(toolbar_button_fill(p, true, true, false, true),
            mix_toward(p.accent, ui::kBlack, 0.14f));
  // Hovered and pressed are both set here to show that neither changes a disabled button's fill.
  EXPECT_EQ(toolbar_button_fill(p, false, true, true, true), p.accent) << "disabled active";
  EXPECT_EQ(toolbar_button_fill(p, false, false, true, false), std::nullopt);
  // 100 + 15.5, 200 + 5.5 and 0 + 25.5 all end in a half and round up, to 116, 206 and 26.
  EXPECT_EQ(mix_toward(ui::Colour::rgb(100, 200, 0), ui::kWhite, 0.10f),
            ui::Colour::rgb(116, 206, 26));
  EXPECT_EQ(toolbar_icon_tint(p, true, true), p.on_accent);
  EXPECT_EQ(toolbar_icon_tint(p, false, false).a, std::uint8_t(std::lround(p.text_weak.a * 0.4f)));
}

// The row's buttons: 8 from the left, 32 wide, 2 apart, 12 more before a group; 6 from the top.
struct ToolbarRig {
  // 600 points wide lies between 557 and 637, so the random pair is the only optional one in the
  // row.
  testing::OverlayGui gui{600, 400};
  ToolbarModel model;
  Keymap keymap = default_keymap();
  // Not cleared between passes, so the sizes the tests expect are running totals.
  ui::PanelCommands commands;
  // Overwritten by each pass with that pass's answer.
  std::uint8_t held = kNoHeldButton;

  // The default position is ImGui's value for no mouse, so nothing is hovered.
  void pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    gui.pass([&] { held = draw_toolbar_band(model, keymap, commands); }, at, down);
  }
  // The pointer arrives, presses and releases in three separate passes, since ImGui sees a press
  // or release as a change from one pass to the next, and a plain button fires on the release.
  void click(ImVec2 at) {
    pass(at);
    pass(at, true);
    pass(at);
  }
};

TEST(ToolbarRow, HoldingNextIsReportedUntilTheRelease) {
  ToolbarRig rig;
  // Margin 8, Previous with its spacing 34, then half a button: the centre of Next. 22 is half the
  // band's height.
  const ImVec2 next(8 + 34 + 16, 22);
  rig.pass(next);
  EXPECT_EQ(rig.held, kNoHeldButton);
  rig.pass(next, true);
  EXPECT_EQ(rig.held, std::uint8_t(Action::Next));
  // ImGui keeps an item active until the mouse button is released, wherever the pointer goes, so
  // held navigation survives a slip off the button.
  rig.pass(ImVec2(300, 200), true);  // the pointer leaves the button, still pressed
  EXPECT_EQ(rig.held, std::uint8_t(Action::Next));
  // The release happens away from the button and must still end the hold.
  rig.pass(ImVec2(300, 200), false);
  EXPECT_EQ(rig.held, kNoHeldButton);
  EXPECT_TRUE(rig.commands.empty()) << "stepping buttons append nothing themselves";
}

TEST(ToolbarRow, ClicksAppendRunActionAndDisabledButtonsNothing) {
  ToolbarRig rig;  // 600 wide: the random pair shows
  // Play (disabled) after Previous, Next, gap, Previous random, Random, gap.
  const float play_x = 8 + 34 + 34 + 12 + 34 + 34 + 12;
  // play_x comes to 168, so this presses the middle of Play. The default model has can_play false,
  // which disables it.
  rig.click(ImVec2(play_x + 16, 22));
  EXPECT_TRUE(rig.commands.empty());
  // Slideshow starts at 168 + 34 = 202, so this lands on 222, inside its 73 points.
  rig.click(ImVec2(play_x + 34 + 20, 22));  // Slideshow, 73 wide
  ASSERT_EQ(rig.commands.size(), 1u);
  EXPECT_EQ(kind_of(rig.commands[0]), PanelKind::RunAction);
  EXPECT_EQ(rig.commands[0].payload, std::uint8_t(Action::Slideshow));
  // Fullscreen covers 560 to 592, and 576 is its centre. It is drawn apart from the row but sends
  // the same kind of command.
  rig.click(ImVec2(600 - 8 - 16, 22));  // Fullscreen at the right end
  ASSERT_EQ(rig.commands.size(), 2u);
  EXPECT_EQ(rig.commands[1].payload, std::uint8_t(Action::Fullscreen));
}

}  // namespace
}  // namespace rk::app
