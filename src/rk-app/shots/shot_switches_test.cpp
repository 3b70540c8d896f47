// The screenshot switches: which kind wins, where the output goes, and how --light, --welcome and
// --tab= are read from anywhere among the arguments.
#include "rk-app/shots/shot_switches.h"

#include <gtest/gtest.h>

#include <vector>

namespace rk::app {
namespace {

struct SwitchCase {
  const char* name;
  // The arguments as find_shot_mode receives them. The search begins at index 0, so a switch may
  // stand first.
  std::vector<std::string> args;
  // nullopt stands for a normal launch, where no switch is found.
  std::optional<ShotMode> expected;
};

class ShotSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ShotSwitches, ChooseTheModeAndItsOptions) {
  const SwitchCase& c = GetParam();
  // Compares the optionals, then the kind of mode, then every option through the defaulted
  // operator==. A right path under the wrong kind of mode still fails.
  EXPECT_EQ(find_shot_mode(c.args), c.expected);
}

// Each row fixes one reading rule. In OnlyTheFirstTabCounts the argument after the switch starts
// with '-', so the path is the default name, while "--tab=shortcuts" wins because it comes first,
// even though it stands before the switch. PageNameKeptAsWritten shows that the page is passed on
// unchecked, whereas PanelsUnknownTabIsDetails shows an unknown inspector tab becoming 0 at once.
// Rows that leave out the last member of ShotOptions expect its default, no welcome screen.
const SwitchCase kCases[] = {
    {"NoSwitchStartsNormally", {"photos", "--windowed"}, std::nullopt},
    {"NoArguments", {}, std::nullopt},
    {"SettingsAloneIsGeneralDarkInTheWorkingFolder",
     {"--settings-shot"},
     SettingsShotOptions{"settings-shot.png", true, "general"}},
    {"SettingsWithNextPathTabAndLight",
     {"--settings-shot", "out/s.png", "--tab=subtitles", "--light"},
     SettingsShotOptions{"out/s.png", false, "subtitles"}},
    {"SettingsJoinedPathIgnoresTheNextArgument",
     {"--light", "--settings-shot=out/s.png", "other.png", "--tab=subtitles"},
     SettingsShotOptions{"out/s.png", false, "subtitles"}},
    {"SwitchBeforeAFlagTakesTheDefaultName",
     {"--settings-shot", "--light"},
     SettingsShotOptions{"settings-shot.png", false, "general"}},
    {"JoinedEmptyPathStaysEmpty", {"--settings-shot="}, SettingsShotOptions{"", true, "general"}},
    {"EmptyNextArgumentIsThePath",
     {"--settings-shot", ""},
     SettingsShotOptions{"", true, "general"}},
    {"PathAfterTheFirstEqualsSign",
     {"--settings-shot=a=b.png"},
     SettingsShotOptions{"a=b.png", true, "general"}},
    {"PageNameKeptAsWritten",
     {"--settings-shot", "--tab=Appearance"},
     SettingsShotOptions{"settings-shot.png", true, "Appearance"}},
    {"OnlyTheFirstTabCounts",
     {"--tab=shortcuts", "--settings-shot", "--tab=subtitles"},
     SettingsShotOptions{"settings-shot.png", true, "shortcuts"}},
    {"LightWithAValueIsNoLight",
     {"--settings-shot", "--light=1"},
     SettingsShotOptions{"settings-shot.png", true, "general"}},
    {"GalleryWinsOverSettingsWhateverTheOrder",
     {"--settings-shot", "s.png", "--hud-gallery"},
     HudGalleryOptions{"hud-gallery.png"}},
    {"GalleryFollowedByLightKeepsTheDefault",
     {"--hud-gallery", "--light"},
     HudGalleryOptions{"hud-gallery.png"}},
    {"GalleryWithAPath", {"--hud-gallery", "out/x.png"}, HudGalleryOptions{"out/x.png"}},
    {"PanelsWinOverSettings",
     {"--settings-shot", "--panels-shot=p.png"},
     ShotOptions{"p.png", true, 0, false}},
    {"GalleryWinsOverPanels", {"--panels-shot", "--hud-gallery=g.png"}, HudGalleryOptions{"g.png"}},
    {"PanelsDefaultsAndFlags",
     {"--welcome", "--panels-shot", "--light", "--tab=text"},
     ShotOptions{"panels-shot.png", false, 1, true}},
    {"PanelsDescribeTab",
     {"--panels-shot", "p.png", "--tab=describe"},
     ShotOptions{"p.png", true, 2}},
    {"PanelsUnknownTabIsDetails",
     {"--panels-shot", "--tab=Text"},
     ShotOptions{"panels-shot.png", true, 0}},
    {"ASwitchNeedsItsWholeName", {"--hud-gallery-x", "--settings-shots"}, std::nullopt},
    {"TheFirstMatchOfAKindWins",
     {"--hud-gallery=a.png", "--hud-gallery=b.png"},
     HudGalleryOptions{"a.png"}},
};

// The row's name becomes part of the test's name, so a new row needs a unique one made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Table, ShotSwitches, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rk::app
