// The settings pages without a window, driven with the pointer: the rows that show only under a
// condition (the Folder row, the custom accent, the shadow rows), a row that takes no input at
// 0 px, the page buttons (Choose…, Set default…, Reset, Restore Defaults, the shortcut slots),
// the AI page's Backend and Model menus, and the texts every page draws, in their order.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <expected>

#include "rk-app/dialogs/settings/ai_page.h"
#include "rk-app/dialogs/settings/settings_test_rig.h"
#include "rk-app/dialogs/settings/shortcuts_page.h"
#include "rk-platform/linux_texts.h"

namespace rk::app {
namespace {

using testing::expect_in_order;
using testing::SettingsRig;
using testing::shows;

// The quote is U+2019 spelled as its UTF-8 bytes. The same literal serves to search the page's
// text and to name the combo's entry, so it has to match what the page draws byte for byte.
constexpr const char* kCurrentFolder = "Current image\xE2\x80\x99s folder";
// Ends in the single character U+2026, not three full stops. It is part of the button's id as well
// as its text.
constexpr const char* kChoose = "Choose\xE2\x80\xA6";

// Opens the combo box `combo` and clicks its entry `entry`.
void choose(SettingsRig& rig, ImGuiID combo, std::string_view entry,
            std::optional<int> pushed = std::nullopt) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the test runs on with
  // the old choice and its later checks may fail too.
  ASSERT_TRUE(rig.click(combo)) << "the combo box";
  // The entry is looked up after the first click, when the list is open. `pushed` goes on to
  // list_item for entries drawn under a pushed integer id, as the models of the AI page are.
  ASSERT_TRUE(rig.click(rig.list_item(entry, pushed))) << entry;
}

// One rig goes through the whole story, so the order matters: each step starts from the form, the
// published settings and the texts that the step before it left behind.
TEST(GeneralPage, TheFolderRowShowsWhileASpecificFolderIsChosen) {
  Settings settings;
  settings.start_speed = 9.0f;
  SettingsRig rig(SettingsPage::General, settings);
  EXPECT_TRUE(shows(rig.texts, kCurrentFolder));
  EXPECT_FALSE(shows(rig.texts, "Folder"));

  // The row appears in the frame the choice is made.
  EXPECT_FALSE(rig.row_drawn("Folder"));
  choose(rig, rig.page_item({"Open in", "##open_in"}), "A specific folder");
  EXPECT_TRUE(rig.state.form.use_picker_dir);
  EXPECT_TRUE(rig.row_drawn("Folder"));
  // The row itself is checked in the frame of the choice, the combo's text one frame later: a box
  // drawn before its list handles the click can still carry the old entry in that frame.
  rig.frame();
  expect_in_order(rig.texts, {"{ A specific folder }", "Folder", "No folder chosen yet", kChoose});

  // "Choose…": the folder picked is shown and published; the chooser starts there next time; a
  // cancel keeps it; a chooser that cannot be shown says why under the row.
  std::vector<std::optional<std::filesystem::path>> asked;
  // One answer for each click on the button below, in order: an error is a chooser that cannot be
  // shown, a path is a folder picked, and an empty optional is a cancel. A fourth click would call
  // front() on an empty deque, so a click added to this test needs an answer here.
  std::deque<FolderChoice> answers = {
      std::unexpected(std::string(rk::platform::texts::kNoFileChooser)),
      std::optional<std::filesystem::path>("/srv/photos"), std::nullopt};
  // Records the folder the page proposes before answering, so that `asked` holds one start for
  // each call. It captures the locals by reference, so they have to live as long as the rig is
  // clicked.
  rig.services.pick_folder = [&](const std::optional<std::filesystem::path>& start) {
    asked.push_back(start);
    FolderChoice answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  };
  // The id comes from the row's label and the button's, not from the folder shown between them, so
  // the same id serves for all three clicks while that text changes.
  const ImGuiID choose_button = rig.page_item({"Folder", kChoose});
  ASSERT_TRUE(rig.click(choose_button));
  // The reason has to stand after the button and before "System", the heading of the next section,
  // which places it under its own row.
  expect_in_order(rig.texts, {"No folder chosen yet", kChoose,
                              std::string(rk::platform::texts::kNoFileChooser), "System"});
  ASSERT_TRUE(rig.click(choose_button));
  EXPECT_EQ(rig.state.form.picker_dir, std::filesystem::path("/srv/photos"));
  rig.frame();
  expect_in_order(rig.texts, {"Folder", "/srv/photos", kChoose});
  // Searches all of the page's text, so the reason may not linger anywhere, not only under the
  // Folder row.
  EXPECT_EQ(rig.texts.find(rk::platform::texts::kNoFileChooser), std::string::npos)
      << "the reason goes with the next choice";
  ASSERT_TRUE(rig.click(choose_button));  // cancelled
  EXPECT_EQ(rig.state.form.picker_dir, std::filesystem::path("/srv/photos"));
  // An ASSERT because the next lines index `asked`; with fewer calls they would read past its end.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_FALSE(asked[0]) << "no folder yet: where the system chooses";
  EXPECT_EQ(asked[2], std::filesystem::path("/srv/photos"));
  // Clicks change only the form; pending_settings is filled when live_apply finds an edit to
  // publish. The checks on published values therefore need this call first.
  live_apply(rig.state, false);
  ASSERT_TRUE(rig.state.pending_settings);
  EXPECT_EQ(rig.state.pending_settings->picker_dir, std::filesystem::path("/srv/photos"));

  // Back to the image's folder: the row goes, the form keeps the folder, none is published.
  choose(rig, rig.page_item({"Open in", "##open_in"}), kCurrentFolder);
  rig.frame();
  EXPECT_FALSE(shows(rig.texts, "Folder"));
  // The folder and the choice to use it are two fields of the form, picker_dir and use_picker_dir.
  // Only the published settings join them: with the choice off, picker_dir is published empty.
  EXPECT_EQ(rig.state.form.picker_dir, std::filesystem::path("/srv/photos"));
  live_apply(rig.state, false);
  EXPECT_FALSE(rig.state.pending_settings->picker_dir);
}

TEST(GeneralPage, SetDefaultAsksTheDesktopAndResetBringsBackEveryDefault) {
  Settings settings;
  // The four values cover three cases: start_speed and recursive are edited on this page, the
  // subtitle size on another one, and fullscreen on none. Reset has to restore the first three and
  // leave the last alone.
  settings.start_speed = 9.0f;
  settings.recursive = false;
  settings.subtitle_style.size_pct = 0.1f;
  settings.fullscreen = true;
  SettingsRig rig(SettingsPage::General, settings);
  int asked = 0;
  // Counts the calls, so the check for exactly 1 also fails if the button fires again in another
  // frame of the same click.
  rig.services.set_default_viewer = [&] { ++asked; };
  ASSERT_TRUE(rig.click(rig.page_item({"Default image viewer", "Set default\xE2\x80\xA6"})));
  EXPECT_EQ(asked, 1);
  live_apply(rig.state, false);
  // The settings the rig was opened with differ from the defaults, yet nothing is pending: being
  // different is not an edit.
  EXPECT_FALSE(rig.state.pending_settings) << "Set default… edits no setting";

  ASSERT_TRUE(rig.click(rig.page_item({"Reset settings", "Reset"})));
  EXPECT_EQ(rig.state.form.start_speed, 2.0f);
  EXPECT_TRUE(rig.state.form.recursive);
  live_apply(rig.state, false);
  ASSERT_TRUE(rig.state.pending_settings);
  EXPECT_EQ(rig.state.pending_settings->start_speed, 2.0f);
  // Goes from 0.1 back to 0.04, which the Subtitles page shows as 4.0%. The General page's Reset
  // has to reach values that it does not draw itself.
  EXPECT_EQ(rig.state.pending_settings->subtitle_style.size_pct, 0.04f) << "every page's values";
  EXPECT_TRUE(rig.state.pending_settings->fullscreen) << "what no page edits stays";
  rig.frame();
  expect_in_order(rig.texts, {"Start speed", "{ 2.0/s }"});
}

TEST(AppearancePage, TheCustomAccentRowShowsOnlyWhileCustomIsChosen) {
  SettingsRig rig(SettingsPage::Appearance);
  EXPECT_FALSE(shows(rig.texts, "Custom accent color"));
  const ImGuiID accent = rig.page_item({"Accent color", "##accent_source"});
  choose(rig, accent, "Custom");
  // The form holds the entry's index, not its name: Custom is 1 and the entry chosen further down
  // is 2. Reordering the list would change what these numbers mean.
  EXPECT_EQ(rig.state.form.accent_source, 1u);
  EXPECT_TRUE(rig.row_drawn("Custom accent color")) << "in the frame of the choice";
  rig.frame();
  expect_in_order(rig.texts,
                  {"Accent color", "{ Custom }", "Custom accent color",
                   "Pick any color; it is kept readable against the panels", "Default scale mode"});
  choose(rig, accent, "Lumora Orange");
  EXPECT_EQ(rig.state.form.accent_source, 2u);
  rig.frame();
  EXPECT_FALSE(shows(rig.texts, "Custom accent color"));
  expect_in_order(rig.texts, {"{ Lumora Orange }", "Default scale mode"});
}

TEST(SubtitlesPage, DropShadowShowsItsFourRowsWithTheValuesTheyHad) {
  SettingsRig rig(SettingsPage::Subtitles);
  EXPECT_FALSE(shows(rig.texts, "Blur"));
  const ImGuiID shadow = rig.page_item({"Drop shadow", "shadow_on"});
  ASSERT_TRUE(rig.click(shadow));
  EXPECT_TRUE(rig.state.form.subtitle_shadow_on);
  // In the frame of the click, with a style that never had a shadow: 2 px blur, offsets 0 and
  // 2 px, 80 %.
  expect_in_order(rig.texts, {"Drop shadow", "Blur", "{ 2.0 px }", "Offset X", "{ 0.0 px }",
                              "Offset Y", "{ 2.0 px }", "Shadow opacity", "{ 80% }", "Position"});
  // The form keeps the blur as a ratio while the row shows pixels: 6 / 47.5 is about 0.126 and
  // reads back as 6.0 px. The value differs from the 2.0 px the rows start with, so the last check
  // can tell a kept value from a fresh one.
  rig.state.form.subtitle_shadow.blur_ratio = 6.0f / 47.5f;
  // Switching off only clears subtitle_shadow_on and hides the rows; subtitle_shadow stays in the
  // form, which is why the 6.0 px are there again after the next click.
  ASSERT_TRUE(rig.click(shadow));
  EXPECT_FALSE(shows(rig.texts, "Blur"));
  EXPECT_FALSE(shows(rig.texts, "Shadow opacity"));
  ASSERT_TRUE(rig.click(shadow));
  expect_in_order(rig.texts, {"Blur", "{ 6.0 px }"});
}

TEST(SubtitlesPage, OutlineOpacityTakesNoInputWhileTheOutlineIsZero) {
  SettingsRig rig(SettingsPage::Subtitles);
  // The rail is looked up while the row is enabled and clicked by its position afterwards. That
  // lets the test press the same spot in the disabled row, as long as the rows above do not change
  // height.
  const std::optional<ImVec2> rail =
      rig.find(rig.page_item({"Outline opacity", "outline_opacity", "##slider", "##rail"}));
  ASSERT_TRUE(rail) << "enabled at 2 px, the rail is found";

  rig.state.form.subtitle_style.outline_ratio = 0.0f;
  rig.click(*rail);
  // Index 3 is the alpha byte, where 255 is the 100% the row shows.
  EXPECT_EQ(rig.state.form.subtitle_style.outline_color[3], 255) << "disabled at 0 px";
  expect_in_order(rig.texts, {"Outline", "{ 0.00 px }", "Outline opacity", "{ 100% }"});
  // The ratio was written straight into the form, which does not count as an edit. Nothing pending
  // therefore means that the click on the disabled rail edited nothing either.
  live_apply(rig.state, false);
  EXPECT_FALSE(rig.state.pending_settings);

  rig.state.form.subtitle_style.outline_ratio = 1.0f / 47.5f;
  rig.click(*rail);
  // Checks only that the alpha fell, not to which value, so the test does not depend on the
  // slider's width or on where along the rail the click lands.
  EXPECT_LT(rig.state.form.subtitle_style.outline_color[3], 255) << "enabled again";
}

TEST(SubtitlesPage, RestoreDefaultsBringsBackTheStyleAndKeepsForcedSubtitles) {
  Settings settings;
  settings.forced_subtitles = false;
  settings.subtitle_style.font_family = "Georgia";
  settings.subtitle_style.size_pct = 0.1f;
  settings.subtitle_style.background = {0, 0, 0, 128};
  // Gives the style a shadow, so the form opens with the switch already on; without it the later
  // check that the switch is off would prove nothing.
  settings.subtitle_style.shadow = Shadow{.dx_ratio = 0.05f, .dy_ratio = 0.05f};
  SettingsRig rig(SettingsPage::Subtitles, settings);
  ASSERT_TRUE(rig.state.form.subtitle_shadow_on);
  ASSERT_TRUE(rig.click(rig.page_item({"Restore Defaults"})));
  EXPECT_TRUE(rig.state.form.subtitle_style == SubtitleStyle{});
  EXPECT_FALSE(rig.state.form.subtitle_shadow_on);
  // With no shadow in the style, the form's shadow falls back to kEditorShadow, so the offsets of
  // 0.05 set above do not return when the switch is turned on again.
  EXPECT_TRUE(rig.state.form.subtitle_shadow == kEditorShadow);
  // forced_subtitles is drawn on this page but belongs to Settings, not to SubtitleStyle, and the
  // button restores only the style.
  EXPECT_FALSE(rig.state.form.forced_subtitles);
  live_apply(rig.state, false);
  ASSERT_TRUE(rig.state.pending_settings);
  EXPECT_TRUE(rig.state.pending_settings->subtitle_style == SubtitleStyle{});
  EXPECT_FALSE(rig.state.pending_settings->forced_subtitles);
  rig.frame();
  expect_in_order(rig.texts, {"Font", "{ System }", "Size", "{ 4.0% }", "Background", "{ 0% }"});
}

// The Apple entry of the Backend menu stands between Auto and Local endpoint, greyed: it says
// what it needs when hovered and cannot be chosen.
TEST(AiPage, TheAppleEntryCannotBeChosenAndSaysWhatItNeeds) {
  SettingsRig rig(SettingsPage::AI);
  ASSERT_TRUE(rig.click(rig.page_item({"Backend", "##describe_backend"})));
  rig.frame();
  expect_in_order(rig.texts, {"Auto", "Apple on-device", "Local endpoint"});
  // The entry's position is kept so that it can be hovered and clicked as a user would, whether or
  // not the greyed entry reacts.
  const std::optional<ImVec2> apple = rig.find(rig.list_item("Apple on-device"));
  ASSERT_TRUE(apple);
  // The pointer rests on the entry with the button up: hovering alone has to bring up the
  // explanation.
  rig.frame({*apple, false});
  EXPECT_NE(rig.texts.find("Requires macOS 27 + Apple Intelligence"), std::string::npos)
      << rig.texts;
  rig.click(*apple);
  // Still 0, which is Auto. The greyed entry keeps its place in the list, so Local endpoint is 2
  // in the check further down, not 1.
  EXPECT_EQ(rig.state.form.describe_backend, 0u);
  EXPECT_TRUE(rig.state.form.edited.none());

  // Chosen in the settings file, it is shown, and the endpoint rows take no input.
  Settings settings;
  settings.describe_backend = DescribeBackend::AppleOnDevice;
  SettingsRig apple_rig(SettingsPage::AI, settings);
  expect_in_order(apple_rig.texts, {"Backend", "{ Apple on-device }", "Endpoint URL"});
  const std::optional<ImVec2> test_button =
      apple_rig.find(apple_rig.page_item({"Connection", "Test & list models"}));
  ASSERT_TRUE(test_button);
  apple_rig.click(*test_button);
  // Idle means that no test was started, so the click on the disabled button had no effect.
  EXPECT_EQ(apple_rig.state.endpoint_test.status().kind, EndpointTestStatus::Kind::Idle)
      << "disabled";
  choose(apple_rig, apple_rig.page_item({"Backend", "##describe_backend"}), "Local endpoint");
  EXPECT_EQ(apple_rig.state.form.describe_backend, 2u);
  apple_rig.state.endpoint_test = EndpointTestState(
      [](const std::string&,
         const std::atomic<bool>&) -> std::expected<std::vector<std::string>, DescribeError> {
        return std::vector<std::string>{};
      });
  apple_rig.click(*test_button);
  // Compared with Idle rather than with one expected state, because the test may still be running
  // or already be done when the status is read.
  EXPECT_NE(apple_rig.state.endpoint_test.status().kind, EndpointTestStatus::Kind::Idle)
      << "enabled once another backend is chosen";
}

TEST(AiPage, TheModelMenuListsTheTestsModelsVisionFirst) {
  SettingsRig rig(SettingsPage::AI);
  const ImGuiID menu = rig.page_item({"Model", "##model_menu"});
  ASSERT_TRUE(rig.click(menu));
  rig.frame();
  expect_in_order(rig.texts, {kLoadedModel, "Run Test to list models"});
  // A click in the window's corner, away from the list, closes it. Otherwise the next click on the
  // menu would meet an open list.
  rig.click(ImVec2(2, 2));  // the list closes

  // The reply names the plain model first and the vision model second, so the order checked below
  // can only come from the menu's own sorting.
  rig.state.endpoint_test = EndpointTestState(
      [](const std::string&,
         const std::atomic<bool>&) -> std::expected<std::vector<std::string>, DescribeError> {
        return std::vector<std::string>{"mistral-7b", "llava-1.6"};
      });
  rig.state.endpoint_test.start("http://127.0.0.1:1234/v1");
  // The reply is awaited by drawing frames until the status is Done. The 30 seconds only bound the
  // wait: if no reply is taken, the ASSERT below fails instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rig.state.endpoint_test.status().kind != EndpointTestStatus::Kind::Done &&
         std::chrono::steady_clock::now() < deadline) {
    rig.frame();  // the page takes the reply
  }
  ASSERT_EQ(rig.state.endpoint_test.status().kind, EndpointTestStatus::Kind::Done);
  ASSERT_TRUE(rig.click(menu));
  rig.frame();
  expect_in_order(rig.texts, {kLoadedModel, "llava-1.6  \xE2\x97\x86 vision", "mistral-7b"});
  // Models are drawn under a pushed index that counts in the order shown: the vision model was
  // second in the reply, but as the first in the menu it has 0.
  ASSERT_TRUE(rig.click(rig.list_item("llava-1.6  \xE2\x97\x86 vision", 0)));
  EXPECT_EQ(rig.state.form.describe_model, "llava-1.6") << "the id without its mark";
  choose(rig, menu, kLoadedModel);
  // An empty id is how the form stores the loaded model; the entry's text itself never gets into
  // the settings.
  EXPECT_EQ(rig.state.form.describe_model, "");
}

// The two switches of the AI page stand alone, where the General page's carry "On" or "Off".
TEST(AiPage, ItsSwitchesCarryNoOnOrOffText) {
  SettingsRig ai(SettingsPage::AI);
  EXPECT_FALSE(shows(ai.texts, "On"));
  EXPECT_FALSE(shows(ai.texts, "Off"));
  const ImGuiID speak = ai.page_item({"Speak descriptions", "speak_descriptions"});
  // The switch has to work without a text, so the form is checked after the click, and the page
  // once more for a text that might appear only when it is on.
  ASSERT_TRUE(ai.click(speak));
  EXPECT_TRUE(ai.state.form.speak_descriptions);
  EXPECT_FALSE(shows(ai.texts, "On"));

  SettingsRig general(SettingsPage::General);
  expect_in_order(general.texts, {"Open new folders recursively", "On", "Show archives", "On"});
}

TEST(SettingsPages, ShortcutSlotsStartACaptureAndTheNoticeShowsAtTheTop) {
  // An ASSERT, because a group is read by index below. The counts of groups and rows are fixed
  // here on purpose of the check: an action added to or dropped from a group has to be changed
  // here too.
  ASSERT_EQ(shortcut_groups().size(), 5u);
  std::size_t rows = 0;
  for (const ShortcutGroup& group : shortcut_groups()) rows += group.actions.size();
  EXPECT_EQ(rows, 45u);
  EXPECT_STREQ(shortcut_groups()[2].name, "Image & File");

  SettingsRig rig(SettingsPage::Shortcuts, {}, 4000);
  // In ImGui the part after "##" is not drawn, but the whole string makes the id. A caller must
  // therefore pass the text the slot shows at that moment, "Add" while it is free or its chord,
  // along with the slot's index.
  const auto slot = [&](Action action, std::size_t index, std::string_view text) {
    return rig.page_item(
        {action_label(action), fmt::format("{}##{}-{}", text, std::uint8_t(action), index)});
  };
  // "Add" of Show image info waits for a key: the slot says so, with "Clear", and so does the
  // top of the page.
  ASSERT_TRUE(rig.click(slot(Action::Info, 1, "Add")));
  EXPECT_EQ(rig.state.keys.capture_action, std::uint8_t(Action::Info));
  EXPECT_EQ(rig.state.keys.capture_slot, 1u);
  rig.frame();
  // The text must be the very first on the page; the leading line break is allowed for because the
  // collected text may begin with one.
  EXPECT_TRUE(rig.texts.starts_with("\nPress a key to bind it. Esc cancels.") ||
              rig.texts.starts_with("Press a key to bind it. Esc cancels."))
      << rig.texts;
  const std::string info(action_label(Action::Info));
  expect_in_order(rig.texts, {info, "Press a key\xE2\x80\xA6", "[ Clear ]"});

  // The shell binds Ctrl+C there; the notice of the chord taken from Copy image leads the page.
  capture_key(rig.state.keys, KeyCode(std::uint8_t(KeyCode::A) + 2), false, {.ctrl = true});
  // The chord was handed to the capture state directly and not typed into the page, so a frame has
  // to be drawn before the texts can show it.
  rig.frame();
  // The literal is split after the opening quote's bytes because a hex escape takes every hex
  // digit that follows: joined to "Copy", \x9C would swallow the C.
  EXPECT_TRUE(shows(rig.texts,
                    "Moved Ctrl+C from \xE2\x80\x9C"
                    "Copy image\xE2\x80\x9D"));
  // "Navigation" heads the first group, so a notice before it stands above all the shortcut rows.
  expect_in_order(rig.texts, {"Moved Ctrl+C from", "Navigation", info, "[ Ctrl+C ]"});

  // A click on a chord starts its capture and ends the notice; "Clear" takes the chord away.
  ASSERT_TRUE(rig.click(slot(Action::Next, 0, "Space")));
  EXPECT_EQ(rig.state.keys.capture_action, std::uint8_t(Action::Next));
  EXPECT_FALSE(rig.state.keys.shortcut_notice);
  // Lowered by hand because the chord captured earlier may have raised it; the check below then
  // shows that "Clear" marks the keymap as edited by itself.
  rig.state.keys.keymap_edited = false;
  const std::string clear = fmt::format("Clear##{}-{}", std::uint8_t(Action::Next), 0);
  ASSERT_TRUE(rig.click(rig.page_item({action_label(Action::Next), clear})));
  EXPECT_FALSE(rig.state.keys.capturing());
  EXPECT_TRUE(rig.state.keys.keymap_edited);
  // Space in slot 0 was this action's only chord, so clearing it leaves an empty list and not a
  // gap.
  EXPECT_TRUE(rig.state.keys.keymap.bindings(Action::Next).empty());

  ASSERT_TRUE(rig.click(rig.page_item({"Reset shortcuts to defaults"})));
  // All three chords are in the keymap although the row has room for two; the texts below show
  // just F11 and F.
  EXPECT_EQ(rig.state.keys.keymap.bindings(Action::Fullscreen).size(), 3u)
      << "F, F11 and Alt+Enter";
  rig.frame();
  // The slots are drawn from the last to the first: F11 stands before F, just as "Add", the free
  // slot 1, stands before Space in slot 0.
  expect_in_order(rig.texts,
                  {"View", std::string(action_label(Action::Fullscreen)), "[ F11 ] [ F ]"});
}

// Every page's texts in their order, with the default settings (and a drop shadow, so that its
// rows show): what the golden pictures show, asserted as text.
TEST(SettingsPages, DrawTheirTextsInOrder) {
  struct Page {
    SettingsPage page;
    std::vector<std::string> texts;
  };
  // Braces mark a control's value and square brackets a button, as the rig writes them. The lists
  // need not be complete, since only the order of the named texts is checked: the Shortcuts page
  // names just a few of its 45 rows.
  const Page pages[] = {
      {SettingsPage::General,
       {"Navigation Feel",
        "Start speed",
        "Images per second when you first hold a key",
        "{ 2.0/s }",
        "Ramp-up time",
        "Seconds to accelerate from start speed to max",
        "{ 5.0 s }",
        "Max speed",
        "Upper limit while holding (capped at the refresh rate)",
        "{ 60/s }",
        "Hold delay",
        "Pause before a held key starts repeating",
        "{ 250 ms }",
        "Scroll wheel",
        "Scroll & two-finger swipe mode. Hold Ctrl to switch modes.",
        "{ Pan }",
        "Slideshow",
        "Slideshow interval",
        "Seconds each image shows. The [ and ] keys adjust it live.",
        "{ 4.0s }",
        "Startup",
        "Window mode",
        "How the window opens at launch",
        "{ Remember last }",
        "Open new folders recursively",
        "Default for newly opened folders. The View menu toggles the current one.",
        "On",
        "Show archives",
        "List archives (zip, 7z, rar, tar) as files you can open while browsing. The View menu "
        "toggles it too.",
        "On",
        "File Picker",
        "Open in",
        "Where the Open dialog starts. A specific folder also keeps it from remembering where you "
        "last browsed.",
        std::string("{ ") + kCurrentFolder + " }",
        "System",
        "Default image viewer",
        std::string(rk::platform::texts::kDefaultViewerHint),
        "[ Set default\xE2\x80\xA6 ]",
        "Reset settings",
        "Restore every setting to its default",
        "[ Reset ]"}},
      {SettingsPage::Appearance,
       {"Appearance",
        "Theme",
        "HUD and background colors; System follows the OS",
        "{ System }",
        "Accent color",
        "Buttons, tabs, and highlights; System follows your OS accent",
        "{ System }",
        "Default scale mode",
        "How an image fits the window",
        "{ Fit }",
        "Letterbox color (dark)",
        "Fills the screen around an image in the dark theme",
        "Letterbox color (light)",
        "Fills the screen around an image in the light theme",
        "Info panel opacity",
        "How solid the info and EXIF panels look over an image",
        "{ 60% }",
        "File info position",
        "Where the one-line info readout (I) sits along the bottom",
        "{ Center }",
        "Show toolbar",
        "A row of buttons under the menu for mouse control (the keyboard does it all without it)",
        "Show image info by default",
        "Whether the one-line readout starts shown on launch (I still toggles it)",
        "Show folder",
        "Show filename",
        "Show resolution",
        "Show codec"}},
      {SettingsPage::Subtitles,
       {"Behavior",
        "Always show forced subtitles",
        "Show signs and foreign dialogue even when subtitles are off",
        "Text",
        "Font",
        "System uses the OS sans",
        "{ System }",
        "Size",
        "Percent of screen height",
        "{ 4.0% }",
        "Opacity",
        "Fades the whole subtitle, including its outline and background",
        "{ 100% }",
        "Legibility",
        "Outline",
        "A dark edge around the letters, so they read over a bright picture",
        "{ 2.00 px }",
        "Outline opacity",
        "{ 100% }",
        "Background",
        "A box behind the text. Zero turns it off",
        "{ 0% }",
        "Drop shadow",
        "Blur",
        "{ 2.0 px }",
        "Offset X",
        "{ 0.0 px }",
        "Offset Y",
        "{ 2.0 px }",
        "Shadow opacity",
        "{ 80% }",
        "Position",
        "Vertical",
        "Inside the picture, above its bottom edge",
        "{ 7% }",
        "Layout and Color",
        "Text color",
        "Outline color",
        "Shadow color",
        "Background color",
        "Max width",
        "How far a line runs before it wraps, as a percent of screen width",
        "{ 90% }",
        "Line spacing",
        "{ 1.20x }",
        "[ Restore Defaults ]"}},
      {SettingsPage::AI,
       {"Image Descriptions",
        "Backend",
        "Auto uses Apple's on-device model when available, else your endpoint.",
        "{ Auto }",
        "Endpoint URL",
        "OpenAI-compatible server: LM Studio, Ollama, or llama.cpp.",
        "{ http://127.0.0.1:1234/v1 }",
        "Model",
        "Blank = the server's loaded model. Pick from the list after Test.",
        "{ (loaded model) }",
        "Connection",
        "[ Test & list models ]",
        "Response length",
        "How much the model writes about each image.",
        "{ Standard }",
        "Auto-describe while open",
        "With the description panel up, describe each image you move to \xE2\x80\x94 no extra D.",
        "Speak descriptions",
        "Read the description aloud with the system voice.",
        "Prompt",
        "Leave blank to use the built-in instruction. Placeholders: {filename} {folder} "
        "{datetime} {camera} {location} {context}",
        describe_privacy_note("http://127.0.0.1:1234/v1")}},
      {SettingsPage::Shortcuts,
       {"Navigation", std::string(action_label(Action::Next)), "[ Add ] [ Space ]",
        std::string(action_label(Action::RandomPrev)), "[ Shift+NumpadEnter ] [ Shift+Enter ]",
        "View", std::string(action_label(Action::Fullscreen)), "[ F11 ] [ F ]", "Image & File",
        std::string(action_label(Action::DeletePermanent)), "[ Add ] [ Shift+Delete ]", "Animation",
        std::string(action_label(Action::PlayPause)), "Application",
        std::string(action_label(Action::Quit)), "[ Add ] [ Esc ]",
        "[ Reset shortcuts to defaults ]"}},
  };
  Settings settings;
  settings.subtitle_style.shadow = Shadow{};
  for (const Page& page : pages) {
    // Adds the page's number to a failure's message; the check is the same line for every page and
    // would not tell them apart.
    SCOPED_TRACE(int(page.page));
    // Each page gets a rig of its own, so no open list, focus or edit carries over from the page
    // before.
    SettingsRig rig(page.page, settings, 4000);
    expect_in_order(rig.texts, page.texts);
  }
}

}  // namespace
}  // namespace rk::app
