// The demo scene: which variant the flags and variables give (the open screen before the door
// card before the tree alone), the 21 tree rows with one current row, and the inspector's pages.
#include "rk-app/shots/shot_demo_scene.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/scoped_env.h"

namespace rk::app {
namespace {

using rk::testing::ScopedEnv;

// Names the kinds of scene the tests tell apart. A frame carries no such tag itself, so variant_of
// works the kind out from which optional parts are filled.
enum class Variant { Full, TreeOnly, Door, OpenScreen };

// The open screen is tested first and the door next, matching the precedence the table expects.
// Full is the fallback rather than a positive match, so a frame with no parts at all would also
// read as Full; the full scene's parts are checked one by one in a separate test.
Variant variant_of(const OverlayFrame& f) {
  if (f.open_screen) return Variant::OpenScreen;
  if (f.door) return Variant::Door;
  // The full scene has a folder tree too, so the tree alone is recognised by the missing help.
  if (f.folders && !f.help) return Variant::TreeOnly;
  return Variant::Full;
}

struct VariantCase {
  const char* name;
  const char* tree_only;  // null: unset
  // As with tree_only, null leaves the variable unset while "" sets it to an empty value, and the
  // two give different scenes.
  const char* door;
  bool welcome;
  Variant expected;
  // Null skips the door checks. It is the last member and has a default, so the rows that expect
  // no door leave it out.
  const char* archive = nullptr;  // the door card's name
};

class DemoVariants : public ::testing::TestWithParam<VariantCase> {};

TEST_P(DemoVariants, FollowTheirPrecedence) {
  const VariantCase& c = GetParam();
  // Both variables are given a state in every case, even when that state is unset, so a value
  // inherited from the shell cannot change the scene. They must be in place before
  // build_shot_demo_state runs.
  ScopedEnv tree("RK_SHOT_TREE_ONLY", c.tree_only);
  ScopedEnv door("RK_SHOT_DOOR", c.door);
  const OverlayFrame frame = build_shot_demo_state(true, 0, c.welcome);
  EXPECT_EQ(variant_of(frame), c.expected);
  EXPECT_EQ(frame.panel_alpha, 242);
  EXPECT_EQ(frame.top_inset, 0);
  EXPECT_EQ(frame.folders_width, 280);
  EXPECT_EQ(frame.inspector_width, 360);
  if (c.archive) {
    // Fatal, because the checks below read through the optional.
    ASSERT_TRUE(frame.door);
    EXPECT_EQ(frame.door->name, c.archive);
    EXPECT_EQ(frame.door->kind_label, "ZIP Archive");
    EXPECT_EQ(frame.door->open_keys, "P");
    EXPECT_FALSE(frame.folders || frame.help || frame.inspector) << "the door card stands alone";
  }
  if (c.expected == Variant::OpenScreen) {
    EXPECT_EQ(frame.open_screen->open_file_keys, "O");
    EXPECT_EQ(frame.open_screen->open_folder_keys, "\u21E7O");
    EXPECT_FALSE(frame.folders || frame.door || frame.inspector);
  }
  if (c.expected == Variant::TreeOnly) {
    EXPECT_EQ(frame.folders->tree_rows.size(), kShotTreeRows);
    EXPECT_FALSE(frame.inspector || frame.media_pill || frame.scan || frame.live_button);
  }
}

const VariantCase kVariants[] = {
    {"Full", nullptr, nullptr, false, Variant::Full},
    {"WelcomeBeatsTheDoor", nullptr, "long", true, Variant::OpenScreen},
    {"WelcomeBeatsTheTree", "1", nullptr, true, Variant::OpenScreen},
    {"DoorBeatsTheTree", "1", "", false, Variant::Door, "album.zip"},
    {"EmptyDoorIsSet", nullptr, "", false, Variant::Door, "album.zip"},
    {"LongInAnotherCaseIsShort", nullptr, "Long", false, Variant::Door, "album.zip"},
    {"LongWithASpaceIsShort", nullptr, "long ", false, Variant::Door, "album.zip"},
    {"LongGivesTheLongName", nullptr, "long", false, Variant::Door,
     "a-really-quite-unreasonably-long-archive-name-from-2019.tar.zst"},
    {"TreeOnlyZeroIsSet", "0", nullptr, false, Variant::TreeOnly},
    {"TreeOnlyEmptyIsSet", "", nullptr, false, Variant::TreeOnly},
};

// GoogleTest builds the test names from this, so each name in the table must be unique and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, DemoVariants, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DemoScene, TheFullSceneFillsEveryPanelButTheDoorAndTheOpenScreen) {
  ScopedEnv tree("RK_SHOT_TREE_ONLY", nullptr);
  ScopedEnv door("RK_SHOT_DOOR", nullptr);
  const OverlayFrame frame = build_shot_demo_state(false, 1, false);
  EXPECT_FALSE(frame.dark);
  // Fatal, since everything after it reads through these optionals.
  ASSERT_TRUE(frame.help && frame.folders && frame.media_pill && frame.scan && frame.live_button &&
              frame.inspector);
  EXPECT_FALSE(frame.door || frame.open_screen);

  ASSERT_EQ(frame.help->size(), 2u);
  EXPECT_EQ((*frame.help)[0].title, "Navigation");
  EXPECT_EQ((*frame.help)[0].rows.size(), 4u);
  EXPECT_EQ((*frame.help)[1].title, "View & Zoom");
  EXPECT_EQ((*frame.help)[1].rows.size(), 6u);
  // The keys are compared as exact text: U+21E7 is the shift arrow and U+2009 a thin space, so an
  // ordinary space there would fail.
  EXPECT_EQ((*frame.help)[1].rows[2].keys, "R / \u21E7\u2009R");

  EXPECT_EQ(frame.media_pill->info_text, "1990s/1990-12-24 \u00B7 6048 \u00D7 4024");
  EXPECT_EQ(frame.media_pill->align, 2);
  EXPECT_TRUE(frame.media_pill->playing && frame.media_pill->live_mark);
  EXPECT_EQ(frame.scan->found, 1'232'945u);
  // size() counts bytes, not characters, so a non-ASCII character in the status counts more than
  // once.
  EXPECT_EQ(frame.scan->status.size(), 52u);
  EXPECT_TRUE(frame.scan->status.starts_with("2013/2013-08-14 - "));
  EXPECT_EQ(frame.live_button->kind, 1) << "a Live Photo's play hint";
  // This is the 1 passed as the second argument of build_shot_demo_state, handed through to the
  // inspector.
  EXPECT_EQ(frame.inspector->tab, 1);
}

TEST(DemoScene, TheTreeHas21RowsWithTheThirdChildOf1990sCurrent) {
  const OverlayFrame frame = build_shot_demo_state(true, 0, false);
  ASSERT_TRUE(frame.folders);
  const auto& rows = frame.folders->tree_rows;
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(frame.folders->tabs, 1);
  EXPECT_TRUE(frame.folders->archive_rows.empty());
  ASSERT_TRUE(frame.folders->parent_label);
  // The count rules out a second current row; the next check says which row it is.
  EXPECT_EQ(std::ranges::count_if(rows, [](const auto& r) { return r.is_current; }), 1);
  EXPECT_TRUE(rows[5].is_current);
  EXPECT_EQ(rows[5].depth, 2u);
  EXPECT_TRUE(rows[5].label.starts_with("1999-06-01 - "));
  // Labels are gathered in row order, so the single comparison fixes which rows are open, their
  // order, and that no other row is open.
  std::vector<std::string> expanded;
  for (const auto& r : rows)
    if (r.expanded) expanded.push_back(r.label);
  EXPECT_EQ(expanded, (std::vector<std::string>{"Pictures", "1990s"}));
  // Row 6 directly follows the current row, so the children of 1990s end at row 5. From 2000 in
  // row 6 to 2013 in row 19 is thirteen rows for thirteen years, which leaves room for exactly one
  // row per year.
  EXPECT_EQ(rows[6].label, "2000");
  EXPECT_EQ(rows[6].media_count, 842u);
  EXPECT_EQ(rows[19].label, "2013");
  EXPECT_EQ(rows[19].media_count, 3989u);
  EXPECT_EQ(rows[20].label, "Screenshots");
  EXPECT_EQ(rows[20].media_count, 27u);
  EXPECT_FALSE(rows[20].has_children);
  for (const auto& r : rows) {
    EXPECT_FALSE(r.loading || r.is_archive) << r.label;
    EXPECT_TRUE(r.path.is_absolute()) << r.label;
    // The label must equal the last component of the row's path, so changing one in the demo data
    // means changing the other.
    EXPECT_EQ(r.path.filename().string(), r.label);
  }
}

TEST(DemoScene, InspectorPagesHoldTheirMockContent) {
  const std::vector<rk::hud::InfoRow> details = demo_detail_rows();
  ASSERT_EQ(details.size(), 15u);
  // A row is a variant, and get_if gives null for any alternative but InfoLine. Pairs therefore
  // count as not bold instead of throwing.
  const auto bold_heading = [](const rk::hud::InfoRow& row) {
    const auto* line = std::get_if<rk::hud::InfoLine>(&row);
    return line && line->bold;
  };
  EXPECT_EQ(std::ranges::count_if(details, bold_heading), 2);
  // std::get throws when the row holds another alternative, so these checks fix the kind of row as
  // well as its text.
  EXPECT_EQ(std::get<rk::hud::InfoLine>(details[0]).text, "84F7A1BB-5877-49C7.jpeg");
  EXPECT_EQ(std::get<rk::hud::InfoLine>(details[5]).text, "Exposure");
  EXPECT_EQ(std::get<rk::hud::InfoPair>(details[14]).value, "YCbCr");

  const ImageTextResult text = demo_recognised_text();
  EXPECT_EQ(text.codes.size(), 1u);
  EXPECT_FALSE(text.error);
  ASSERT_EQ(text.lines.size(), 2u);
  EXPECT_NE(text.lines[1].find("\u2013"), std::string::npos) << "a time range with an en dash";

  const std::string description = demo_description();
  // A byte count over the whole text: any edit to the mock description, even to one space, has to
  // be matched here.
  EXPECT_EQ(description.size(), 503u);
  for (const char* term : {"1. **Bed Design**:", "2. **Color Contrast**:", "3. **Lighting**:"}) {
    EXPECT_NE(description.find(term), std::string::npos) << term;
  }
  EXPECT_EQ(fill_demo_inspector(2).tab, 2);
}

}  // namespace
}  // namespace rk::app
