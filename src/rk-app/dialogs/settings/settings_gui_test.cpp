// The settings window's GUI without a window: the row layouts at their widths, the tab bar, the
// key capture given up when another tab is chosen, a condition-dependent row, and every page
// drawn in both themes and at both row layouts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rk-app/dialogs/settings/settings_rows.h"
#include "rk-app/dialogs/settings/settings_window.h"
#include "rk-ui/ui_test_support.h"
#include "rk-ui/widget_support.h"

namespace rk::app {
namespace {

using rk::ui::test::Pointer;
using rk::ui::test::TestGui;

// A region exactly `width` points wide at (0, 0) with no padding, in which `draw` runs.
void in_region(float width, const std::function<void()>& draw) {
  ImGui::SetCursorScreenPos(ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("region", ImVec2(width, 600), false, ImGuiWindowFlags_NoScrollbar);
  draw();
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

struct RowShape {
  ImRect label, control, row;
};

RowShape lay_out_row(float width, const char* hint, ImVec2 control_size = ImVec2(100, 20)) {
  TestGui gui;
  gui.width = 900;
  gui.height = 700;
  RowShape shape;
  for (int frame = 0; frame < 3; ++frame) {  // the control's size is learned in the first
    gui.frame([&] {
      in_region(width, [&] {
        const rk::ui::Palette palette = rk::ui::palette(true);
        const ImVec2 start = ImGui::GetCursorScreenPos();
        card_row(palette, "Label", hint, [&] {
          ImGui::Dummy(control_size);
          shape.control = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        });
        shape.row = ImRect(start, ImVec2(start.x + width, ImGui::GetItemRectMax().y));
      });
    });
  }
  return shape;
}

TEST(CardRow, StacksBelow430AndStandsSideBySideFrom430) {
  EXPECT_EQ(label_column_width(430), 140);
  EXPECT_EQ(label_column_width(700), 410);
  EXPECT_EQ(label_column_width(300), 140);
  EXPECT_TRUE(row_is_stacked(429.9f));
  EXPECT_FALSE(row_is_stacked(430));

  const RowShape stacked = lay_out_row(429, nullptr);
  EXPECT_EQ(stacked.control.Min.x, 0) << "left-aligned under the label";
  EXPECT_EQ(stacked.control.Min.y, 32 + 8) << "under the 32-point label line and 8 points";

  const RowShape side = lay_out_row(430, nullptr);
  EXPECT_EQ(side.control.Max.x, 430) << "against the right edge";
  EXPECT_EQ(side.control.Min.y, (32 - 20) / 2) << "centred in the 32-point row";
  EXPECT_GE(side.row.GetHeight(), 32);

  // A long hint wraps inside the label column and makes the row taller; the control stays
  // centred.
  const char* hint =
      "A hint long enough to need several lines inside a label column that is only one hundred "
      "and forty points wide";
  const RowShape wrapped = lay_out_row(430, hint);
  EXPECT_GT(wrapped.row.GetHeight(), 60);
  EXPECT_NEAR(wrapped.control.GetCenter().y, wrapped.row.GetHeight() / 2, 1.0f);
  const RowShape wide = lay_out_row(700, hint);
  EXPECT_EQ(wide.control.Max.x, 700);
  EXPECT_LT(wide.row.GetHeight(), wrapped.row.GetHeight()) << "410 points wrap less than 140";
}

TEST(SettingsTabs, OrderIconsAndAClickThatSelectsAtOnce) {
  const char* labels[] = {"General", "Appearance", "Subtitles", "AI", "Shortcuts"};
  for (std::size_t i = 0; i < std::size(kSettingsTabs); ++i) {
    EXPECT_STREQ(kSettingsTabs[i].label, labels[i]);
    EXPECT_EQ(std::size_t(kSettingsTabs[i].page), i);
  }

  TestGui gui;
  gui.width = 900;  // room for the tabs' full gaps
  SettingsPage page = SettingsPage::General;
  // The tabs start 28 points in, 24 apart; find the third by hovering along the row.
  const auto draw = [&] { settings_tab_bar(page); };
  gui.frame(draw);
  // "General" with its icon starts at 28; click a point well inside the third tab's label.
  float x = 28;
  const rk::ui::FontId tab_font{17.0f, rk::ui::FontFamily::Semibold};
  for (int i = 0; i < 2; ++i) {
    x += 21 + rk::ui::text_size(gui.ui.font(tab_font), 17.0f, labels[i]).x + 24;
  }
  const ImVec2 subtitles(x + 30, 8 + 12 + 16);  // window padding 8, 12 above the bar
  gui.click([&](bool) { draw(); }, subtitles);
  EXPECT_EQ(page, SettingsPage::Subtitles);
  gui.click([&](bool) { draw(); }, subtitles);  // the selected tab: nothing changes
  EXPECT_EQ(page, SettingsPage::Subtitles);
}

// The tab row across a window `width` points wide, from its left edge, as in the settings
// window; the left and right edges of each tab, found where the pointer hovers it.
std::vector<std::pair<float, float>> tab_extents(float width) {
  TestGui gui;
  gui.width = width;
  SettingsPage page = SettingsPage::General;
  ImGuiID row_window = 0;
  const auto frame = [&](ImVec2 pointer) {
    ImGuiIO& io = ImGui::GetIO();
    gui.ui.make_current();
    io.MousePos = pointer;
    gui.bare_frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 100));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("tabs", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      row_window = ImGui::GetCurrentWindow()->ID;
      settings_tab_bar(page);
      ImGui::End();
    });
  };
  frame(ImVec2(-FLT_MAX, -FLT_MAX));
  frame(ImVec2(-FLT_MAX, -FLT_MAX));
  std::vector<std::pair<float, float>> extents;
  for (const SettingsTab& tab : kSettingsTabs) {
    const ImGuiID id = ImHashStr(tab.label, 0, row_window);
    std::optional<std::pair<float, float>> extent;
    for (float x = 0; x < width; x += 1) {
      frame(ImVec2(x, 12 + 16));  // 12 points above the row, half its height
      if (GImGui->HoveredId != id) continue;
      if (!extent) extent.emplace(x, x);
      extent->second = x + 1;
    }
    EXPECT_TRUE(extent) << tab.label;
    extents.push_back(extent.value_or(std::pair(0.0f, 0.0f)));
  }
  return extents;
}

// With room the tabs stand 24 points apart from the page's left margin; in the 560-point
// settings window the system's font needs more than that, and the gaps narrow so that
// "Shortcuts" ends at the page's right margin instead of at the window's edge, where its last
// letter and its underline were cut off.
TEST(SettingsTabs, TheRowEndsInsideThePagesRightMargin) {
  const auto wide = tab_extents(900);
  ASSERT_EQ(wide.size(), 5u);
  EXPECT_EQ(wide[0].first, kPageMarginX);
  for (std::size_t i = 1; i < wide.size(); ++i) {
    EXPECT_EQ(wide[i].first - wide[i - 1].second, kTabGap) << kSettingsTabs[i].label;
  }

  const auto fitted = tab_extents(560);
  ASSERT_EQ(fitted.size(), 5u);
  EXPECT_EQ(fitted[0].first, kPageMarginX);
  EXPECT_LE(fitted.back().second, 560 - kPageMarginX)
      << "no nearer the right edge than the first tab is to the left one";
  for (std::size_t i = 1; i < fitted.size(); ++i) {
    const float gap = fitted[i].first - fitted[i - 1].second;
    EXPECT_GE(gap, kMinTabGap) << kSettingsTabs[i].label;
    EXPECT_LT(gap, kTabGap) << kSettingsTabs[i].label;
  }
}

// A combo's list opens, draws in the window's style and takes a click on an entry (the list's
// style once outlived its window, which the toolkit refuses).
TEST(ChoiceCombo, TheListOpensAndAClickedEntryIsChosen) {
  TestGui gui;
  const char* entries[] = {"System", "Light", "Dark"};
  std::size_t index = 2;
  bool changed = false, open = false;
  ImRect combo;
  const auto draw = [&](bool) {
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    changed = choice_combo(rk::ui::palette(true), "##theme", index, entries) || changed;
    combo = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  };
  gui.frame([&] { draw(false); });
  gui.click(draw, combo.GetCenter());
  gui.frame([&] { draw(false); });
  ASSERT_TRUE(open);
  EXPECT_FALSE(changed);
  // The entries stand one under the other below the combo; the first row of "Light" is found by
  // walking down until a click chooses something.
  for (float y = combo.Max.y + 2; y < combo.Max.y + 120 && !changed; y += 3) {
    gui.frame([&] { draw(false); }, {ImVec2(combo.Min.x + 20, y), false});
    gui.frame([&] { draw(false); }, {ImVec2(combo.Min.x + 20, y), true});
    gui.frame([&] { draw(false); }, {ImVec2(combo.Min.x + 20, y), false});
    if (!open) break;
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(index, 0u) << "the first entry under the combo is System";
  gui.frame([&] { draw(false); });
  EXPECT_FALSE(open);
}

TEST(SettingsWindowBody, LeavingShortcutsGivesUpTheCapture) {
  TestGui gui;
  gui.width = 560;
  gui.height = 600;
  SettingsWindowState state = open_settings_state(Settings{}, default_keymap(), 60);
  state.page = SettingsPage::Shortcuts;
  state.keys.capture_action = std::uint8_t(Action::Copy);
  state.keys.capture_slot = 1;
  gui.frame([&] { settings_window_body(state, {}); });
  EXPECT_TRUE(state.keys.capturing()) << "kept while Shortcuts is shown";
  state.page = SettingsPage::General;
  gui.frame([&] { settings_window_body(state, {}); });
  EXPECT_FALSE(state.keys.capturing());
  EXPECT_EQ(state.keys.capture_slot, 0u);
  state.page = SettingsPage::Shortcuts;
  gui.frame([&] { settings_window_body(state, {}); });
  EXPECT_FALSE(state.keys.capturing()) << "coming back shows no capture";
}

TEST(SettingsPages, EveryPageDrawsInBothThemesAtBothLayoutsWithoutChangingAnything) {
  for (bool dark : {true, false}) {
    for (float width : {400.0f, 560.0f, 900.0f}) {
      TestGui gui(dark);
      gui.width = width;
      gui.height = 660;
      Settings settings;
      settings.subtitle_style.shadow = Shadow{};
      settings.describe_max_tokens = 300;
      SettingsWindowState state = open_settings_state(settings, default_keymap(), 60);
      for (const SettingsTab& tab : kSettingsTabs) {
        state.page = tab.page;
        for (int frame = 0; frame < 3; ++frame) {
          gui.frame([&] { settings_window_body(state, {}); });
          live_apply(state, false);
        }
      }
      EXPECT_FALSE(state.pending_settings) << "drawing alone publishes nothing";
      EXPECT_FALSE(state.pending_keymap);
      EXPECT_TRUE(state.form.edited.none());
    }
  }
}

// A page left alone stops asking for another frame at once when its rows have learned their
// controls' sizes (rows once placed their controls at a fraction of a pixel, measured them a
// fraction off, and asked for a frame forever, drawn in one of two positions in turn). Without a
// rasteriser the subtitle preview looks for its fonts every 50 ms: that is not at once.
TEST(SettingsPages, EveryPageLeftAloneStopsAskingForFramesAtOnce) {
  for (float ppp : {1.0f, 2.0f}) {
    for (const SettingsTab& tab : kSettingsTabs) {
      SCOPED_TRACE(fmt::format("page {} at {} pixels a point", int(tab.page), ppp));
      TestGui gui;
      gui.width = 560;
      gui.height = 660;
      gui.ppp = ppp;
      SettingsWindowState state = open_settings_state(Settings{}, default_keymap(), 60);
      state.page = tab.page;
      int frames = 0;
      auto asks_at_once = [&] {
        const auto repaint = gui.frame([&] { settings_window_body(state, {}); }).repaint_after;
        return repaint && *repaint == 0.0;
      };
      while (frames < 10 && asks_at_once()) ++frames;
      EXPECT_LT(frames, 10) << "the page still asks for a frame at once";
    }
  }
}

// The subtitle preview's texture stays within the largest side the renderer takes: on a device
// that takes 100 pixels the preview at 2 pixels a point is 50 points wide and its texture 100 x
// 100 pixels; with room it spans the page's width at 300 pixels high.
TEST(SubtitlesPreview, StaysWithinTheRenderersLargestTexture) {
  const std::filesystem::path fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  rk::hud::SubtitleRasterizer rasterizer = rk::hud::SubtitleRasterizer::with_font_files(fonts);
  const auto preview = [&](std::uint32_t max_side) {
    TestGui gui;
    gui.width = 560;
    gui.height = 3000;  // the whole page: no scroll bar
    gui.ppp = 2;
    SettingsWindowState state = open_settings_state(Settings{}, default_keymap(), 60);
    state.page = SettingsPage::Subtitles;
    SettingsServices services;
    services.rasterizer = &rasterizer;
    services.max_texture_side = max_side;
    for (int frame = 0; frame < 3; ++frame)
      gui.frame([&] { settings_window_body(state, services); });
    EXPECT_TRUE(state.preview.texture);
    EXPECT_EQ(state.preview.texture.width(), state.preview.key.width);
    return std::pair(state.preview.key.width, state.preview.key.height);
  };
  EXPECT_EQ(preview(100), std::pair(100u, 100u));
  const auto [width, height] = preview(4096);
  EXPECT_GT(width, 2 * 480u) << "the page's width, some 490 points";
  EXPECT_EQ(height, 300u);
}

}  // namespace
}  // namespace rk::app
