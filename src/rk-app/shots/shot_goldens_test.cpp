// Every screenshot mode against its committed picture (testdata/, every pixel within 2 levels a
// channel; RK_UPDATE_GOLDENS=1 writes them anew), with the sizes, the opacity, the backdrop
// where no panel covers it, the pixels-per-point rule and a failed write.
#include <gtest/gtest.h>

#include "rk-app/shots/hud_gallery.h"
#include "rk-app/shots/panels_shot.h"
#include "rk-app/shots/settings_shot.h"
#include "rk-app/shots/shot_test_support.h"
#include "support/gpu_context.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

using rk::testing::ScopedEnv;
using test::Picture;

const std::filesystem::path kActual = RK_SHOTS_ACTUAL_DIR;

// A missing or unreadable file is recorded as a failure without ending the test. The caller then
// gets an empty picture, whose size and opacity checks fail in turn, instead of reading through an
// empty optional.
Picture read_written(const std::filesystem::path& path) {
  auto picture = rk::ui::test::read_png(path);
  EXPECT_TRUE(picture) << path;
  return picture ? std::move(*picture) : Picture{};
}

// Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4. An empty picture
// is not opaque, so a failed read cannot pass here.
bool opaque(const Picture& p) {
  for (std::size_t i = 3; i < p.rgba.size(); i += 4)
    if (p.rgba[i] != 255) return false;
  return !p.rgba.empty();
}

// Pixels lie row by row, four bytes each. In a picture 2400 wide, (2399, 1399) is pixel 1399 *
// 2400 + 2399 = 3359999 and starts at byte 13439996. The caller must keep x and y inside the
// picture, as nothing here checks them.
std::array<std::uint8_t, 3> rgb_at(const Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* px = &p.rgba[(std::size_t{y} * p.width + x) * 4];
  return {px[0], px[1], px[2]};
}

// Built afresh inside each test that renders, so every one has its own device and output folder.
struct ShotRig {
  platform::GpuDevice device = rk::testing::make_test_device();
  test::ScratchFolder scratch{"shots"};
};

struct SettingsCase {
  // Names the committed picture and, through the suite's name generator, the test as well. It must
  // stay unique and free of characters GoogleTest refuses.
  const char* golden;
  const char* page;
  bool dark;
};

class SettingsShot : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsShot, IsAnOpaque1120By2600PageLikeItsPicture) {
  const SettingsCase& c = GetParam();
  ShotRig rig;
  const auto path = rig.scratch / "settings.png";
  const auto shot = render_settings_shot({.path = path, .dark = c.dark, .page = c.page}, rig.device,
                                         rk::ui::test::pinned_fonts());
  ASSERT_TRUE(shot) << shot.error();
  const Picture picture = read_written(path);
  EXPECT_EQ(picture.width, 1120u);
  EXPECT_EQ(picture.height, 2600u);
  EXPECT_TRUE(opaque(picture));
  test::expect_like_golden(picture, c.golden, kActual);
}

const SettingsCase kSettingsCases[] = {
    {"settings_general_dark", "general", true},
    {"settings_subtitles_light", "subtitles", false},
    {"settings_shortcuts_dark", "shortcuts", true},
};
INSTANTIATE_TEST_SUITE_P(Pages, SettingsShot, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.golden); });

// Matching is exact: a capital letter or a trailing space is enough to fall back to General, and
// so is an empty name.
TEST(SettingsShotPage, NamesAreExactAndTheRestIsGeneral) {
  EXPECT_EQ(settings_shot_page("appearance"), SettingsPage::Appearance);
  EXPECT_EQ(settings_shot_page("subtitles"), SettingsPage::Subtitles);
  EXPECT_EQ(settings_shot_page("shortcuts"), SettingsPage::Shortcuts);
  for (const char* other : {"general", "ai", "AI", "Subtitles", "", "appearance "}) {
    EXPECT_EQ(settings_shot_page(other), SettingsPage::General) << other;
  }
}

struct PanelsCase {
  const char* golden;
  ShotOptions options;
  const char* door = nullptr;       // RK_SHOT_DOOR
  const char* tree_only = nullptr;  // RK_SHOT_TREE_ONLY
};

class PanelsShot : public ::testing::TestWithParam<PanelsCase> {};

TEST_P(PanelsShot, IsAnOpaque2400By1400SceneLikeItsPicture) {
  const PanelsCase& c = GetParam();
  ShotRig rig;
  // Every variable that shapes the scene is set or cleared here, so the shell's own values cannot
  // alter the picture. With the scale unset the default of 2 applies, and 2400 by 1400 pixels are
  // 1200 by 700 points.
  ScopedEnv ppp("RK_SHOT_PPP", nullptr);
  ScopedEnv warmup("RK_SHOT_WARMUP", nullptr);
  ScopedEnv lag("RK_SHOT_LAG", nullptr);
  ScopedEnv tree("RK_SHOT_TREE_ONLY", c.tree_only);
  ScopedEnv door("RK_SHOT_DOOR", c.door);
  // The table's options are const and carry an empty path; the copy gets one in this test's
  // scratch folder.
  ShotOptions options = c.options;
  options.path = rig.scratch / "panels.png";
  const auto shot = render_panels_shot(options, rig.device, rk::ui::test::pinned_fonts());
  ASSERT_TRUE(shot) << shot.error();
  const Picture picture = read_written(options.path);
  EXPECT_EQ(picture.width, 2400u);
  EXPECT_EQ(picture.height, 1400u);
  EXPECT_TRUE(opaque(picture));
  // The corners no panel covers show the grey ramp.
  EXPECT_EQ(rgb_at(picture, 0, 0), (std::array<std::uint8_t, 3>{60, 60, 60}));
  // 104 is about halfway between the 60 of the top left and the 149 of the bottom right, so the
  // ramp rises across the width as well as down the height.
  EXPECT_EQ(rgb_at(picture, 2399, 0), (std::array<std::uint8_t, 3>{104, 104, 104}));
  EXPECT_EQ(rgb_at(picture, 2399, 1399), (std::array<std::uint8_t, 3>{149, 149, 149}));
  test::expect_like_golden(picture, c.golden, kActual);
}

// The trailing strings are the door and then the tree_only value. The last row has to write
// nullptr for the door to reach tree_only, where "" still counts as set.
const PanelsCase kPanelsCases[] = {
    {"panels_details_dark", {.path = {}, .dark = true, .tab = 0}},
    {"panels_describe_light", {.path = {}, .dark = false, .tab = 2}},
    {"panels_text_dark", {.path = {}, .dark = true, .tab = 1}},
    {"panels_welcome_dark", {.path = {}, .dark = true, .welcome = true}},
    {"panels_door_long_light", {.path = {}, .dark = false}, "long"},
    {"panels_tree_only_dark", {.path = {}, .dark = true, .tab = 2}, nullptr, ""},
};
INSTANTIATE_TEST_SUITE_P(Scenes, PanelsShot, ::testing::ValuesIn(kPanelsCases),
                         [](const auto& info) { return std::string(info.param.golden); });

// The columns in which a row differs from the bare ramp.
std::pair<std::uint32_t, std::uint32_t> covered_columns(const Picture& p, std::uint32_t y) {
  // These starting values leave first greater than last when no column differs, so the caller's
  // first < last check fails on a bare row.
  std::uint32_t first = p.width, last = 0;
  for (std::uint32_t x = 0; x < p.width; ++x) {
    // The ramp is grey, so one channel is enough to compare. A panel pixel that happens to match
    // it inside the span moves neither end.
    if (rgb_at(p, x, y)[0] != backdrop_grey(x, y, p.width, p.height)) {
      first = std::min(first, x);
      last = x;
    }
  }
  return {first, last};
}

TEST(PanelsShotVariables, FewerPixelsPerPointDrawThePanelsSmallerOnTheSameImage) {
  ShotRig rig;
  ScopedEnv warmup("RK_SHOT_WARMUP", nullptr);
  ScopedEnv lag("RK_SHOT_LAG", "");  // no panel at all in the welcome scene's warm-up runs
  // Each call sets the scale for its own render only and writes over the same file, so the picture
  // has to be read back before the next call.
  const auto width_at = [&](const char* ppp) {
    ScopedEnv scale("RK_SHOT_PPP", ppp);
    const auto path = rig.scratch / "welcome.png";
    EXPECT_TRUE(render_panels_shot({.path = path, .welcome = true}, rig.device,
                                   rk::ui::test::pinned_fonts()));
    const Picture picture = read_written(path);
    EXPECT_EQ(picture.width, 2400u);
    EXPECT_EQ(picture.height, 1400u);
    // Row 700 is the middle of the 1400 rows.
    const auto [first, last] = covered_columns(picture, 700);
    EXPECT_LT(first, last) << "the open screen crosses the middle row at " << ppp;
    return double(last - first);
  };
  const double at_two = width_at("2");
  // Half the scale should cover half the columns, give or take rounding and edges. If the screen
  // spans 800 columns at 2, a span from 360 to 440 passes at 1.
  EXPECT_NEAR(width_at("1") / at_two, 0.5, 0.05);
  EXPECT_NEAR(width_at("abc") / at_two, 1.0, 0.01) << "a malformed value is the default";
}

TEST(PanelsShotFailure, AMissingFolderGivesTheSystemsTextAndNoFile) {
  ShotRig rig;
  const auto path = rig.scratch / "missing" / "p.png";
  const auto shot =
      render_panels_shot({.path = path, .welcome = true}, rig.device, rk::ui::test::pinned_fonts());
  ASSERT_FALSE(shot);
  // The exact text is pinned, including the system's error number for a missing path.
  EXPECT_EQ(shot.error(), "No such file or directory (os error 2)");
  // A failed write must not create the parent folder either.
  EXPECT_FALSE(std::filesystem::exists(rig.scratch / "missing"));
}

TEST(HudGalleryPictures, BothSheetsLikeTheirPictures) {
  test::ScratchFolder scratch("shots");
  rk::hud::HudFonts fonts = test::pinned_hud_fonts();
  // One path gives two files: the light sheet's name is the dark one's with "-light" before the
  // extension.
  ASSERT_TRUE(write_hud_gallery(fonts, scratch / "gallery.png"));
  const Picture dark = read_written(scratch / "gallery.png");
  const Picture light = read_written(scratch / "gallery-light.png");
  EXPECT_TRUE(opaque(dark));
  EXPECT_TRUE(opaque(light));
  test::expect_like_golden(dark, "hud_gallery_dark", kActual);
  // The light sheet has the dark one's layout (hud_gallery_test); its first tile rows, drawn in
  // the light colours, stand for it.
  ASSERT_EQ(light.height, dark.height);
  // Rows are stored from the top, so the first width * 900 * 4 bytes are the top 900 rows. The
  // sheet must be at least that high for the copy to stay inside its pixels.
  Picture light_top{light.width, 900, {}};
  light_top.rgba.assign(light.rgba.begin(),
                        light.rgba.begin() + std::size_t{light.width} * light_top.height * 4);
  test::expect_like_golden(light_top, "hud_gallery_light_top", kActual);
}

}  // namespace
}  // namespace rk::app
