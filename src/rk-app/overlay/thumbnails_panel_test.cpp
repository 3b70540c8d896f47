// The Thumbnails panel on a GUI context over 100,000 items: the cell geometry of a width, the
// virtual rows of the viewport, a scroll request centring its item with ThumbsScrollDone, a user
// scroll with ThumbsScrolled, textures only for the rows laid out and freed off view, a new
// thumbnail version swapping its texture, a turned item drawn turned, and the left tab strip.
#include "rk-app/overlay/thumbnails_panel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "rk-app/overlay/left_tabs.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_test_gui.h"
#include "rk-ui/icon_paint.h"

namespace rk::app {
namespace {

// Every item has a 6 x 4 thumbnail of version 1 unless told otherwise.
class FakeThumbItems final : public ThumbItems {
 public:
  explicit FakeThumbItems(std::uint64_t n) : n_(n), pixels_(6 * 4 * 4, 200) {}
  std::uint64_t count() const override { return n_; }
  std::string_view name(std::uint64_t item) const override {
    name_ = fmt::format("folder/item{}.{}", item, videos.contains(item) ? "mp4" : "jpg");
    return name_;
  }
  bool is_archive_file(std::uint64_t) const override { return false; }
  std::optional<ThumbPixels> thumbnail(std::uint64_t item) const override {
    if (missing.contains(item)) return std::nullopt;
    const auto v = versions.find(item);
    return ThumbPixels{pixels_, 6, 4, v == versions.end() ? 1 : v->second};
  }
  std::uint8_t quarter_turns(std::uint64_t item) const override {
    const auto t = turns.find(item);
    return t == turns.end() ? 0 : t->second;
  }
  bool failed(std::uint64_t) const override { return false; }
  ThumbBadge cached_badge(std::uint64_t item) const override {
    const auto b = badges.find(item);
    return b == badges.end() ? ThumbBadge::None : b->second;
  }

  std::map<std::uint64_t, std::uint64_t> versions;
  std::map<std::uint64_t, ThumbBadge> badges;
  std::set<std::uint64_t> videos;
  std::map<std::uint64_t, std::uint8_t> turns;
  std::set<std::uint64_t> missing;

 private:
  std::uint64_t n_;
  std::vector<std::uint8_t> pixels_;
  mutable std::string name_;
};

struct ThumbsRig {
  testing::OverlayGui gui{800, 900};
  FakeThumbItems items;
  OverlayState state;
  ui::PanelCommands commands;
  ThumbnailsReport report;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> request;
  float wheel = 0;

  explicit ThumbsRig(std::uint64_t n) : items(n) {}
  ui::FrameOutput pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    commands.clear();
    gui.ui.make_current();
    ImGui::GetIO().MouseWheel = std::exchange(wheel, 0.0f);  // read when the pass begins
    return gui.pass(
        [&] {
          report = show_thumbnails_window({.items = items,
                                           .width = 280,
                                           .scroll_request = std::exchange(request, {}),
                                           .current = 3},
                                          state, commands);
        },
        at, down);
  }
  void settle() {
    for (int i = 0; i < 4; ++i) pass();
  }
  std::vector<ui::PanelCommand> of(PanelKind kind) const {
    std::vector<ui::PanelCommand> out;
    for (const auto& c : commands)
      if (kind_of(c) == kind) out.push_back(c);
    return out;
  }
  ImGuiWindow* list_window() {
    ImGuiWindow* panel = gui.window(kThumbsId);
    for (ImGuiWindow* child : panel->DC.ChildWindows) return child;
    return nullptr;
  }
};

TEST(ThumbnailsPanel, CellGeometryFollowsTheWidth) {
  const ThumbGeometry g = thumb_geometry(280);
  EXPECT_EQ(g.inner_width, 264);
  EXPECT_EQ(g.content_width, 250);
  EXPECT_EQ(g.thumb_height, 167) << "round(500 / 3)";
  EXPECT_EQ(g.row_height, 197);
  EXPECT_EQ(g.pitch, 203);
  EXPECT_EQ(thumb_geometry(50).inner_width, 80) << "never narrower than 80";
  EXPECT_EQ(thumb_geometry(101.25f + 14 + 16).thumb_height, 68) << "67.5 rounds away from 0";
  EXPECT_EQ(thumb_geometry(100 + 14 + 16).thumb_height, 67) << "66.67";
}

TEST(ThumbnailsPanel, ListHeightsOffsetsAndVirtualRows) {
  struct Case {
    std::uint64_t count;
    float height;
  } cases[] = {{0, 60}, {1, 203 + 8}, {3, 3 * 203 + 8}, {100'000, 900 - 48 - 35}};
  for (const Case& c : cases) {
    EXPECT_EQ(thumb_list_height(c.count, 203, 900 - 48), c.height) << c.count;
  }
  EXPECT_EQ(centred_scroll_offset(0, 203, 817), 0);
  EXPECT_EQ(centred_scroll_offset(500, 203, 817), 101.5f + 500 * 203 - 408.5f);

  struct Span {
    float top, bottom;
    std::uint64_t rows;
    RowSpan span;
  } spans[] = {
      {0, 817, 100'000, {0, 6}},     // ceil(4.02) + 1
      {406, 1223, 100'000, {2, 8}},  // exact pitch edges
      {0, 60, 1, {0, 1}},            // one empty row
      {1000, 1817, 7, {1, 7}},       // 4..9 moved back inside
      {0, 817, 3, {0, 3}},           // first stays at 0
  };
  for (const Span& s : spans) {
    EXPECT_EQ(virtual_row_span(s.top, s.bottom, 203, s.rows), s.span) << s.top << " " << s.rows;
  }
}

TEST(ThumbnailsPanel, TurnedThumbnailsFitTheAreaWithTheirSidesSwapped) {
  const ImRect area(0, 0, 300, 200);
  const ImRect flat = fit_thumbnail(area, 400, 100, 0);
  EXPECT_EQ(flat.Min, ImVec2(0, 62.5f));
  EXPECT_EQ(flat.Max, ImVec2(300, 137.5f));
  // One quarter turn: fitted into a 200 x 300 box, then turned about its centre.
  const ImRect turned = fit_thumbnail(area, 400, 100, 1);
  EXPECT_EQ(turned.GetWidth(), 200);
  EXPECT_EQ(turned.GetHeight(), 50);
  EXPECT_EQ(turned.GetCenter(), area.GetCenter());
  const auto p = turned_corners(turned, 1);
  EXPECT_EQ(p[0], ImVec2(175, 0)) << "the picture's top-left corner goes to the top right";
  EXPECT_EQ(p[2], ImVec2(125, 200));
  EXPECT_EQ(fit_thumbnail(area, 400, 100, 2).GetWidth(), flat.GetWidth()) << "two turns fit flat";
  const auto upside_down = turned_corners(flat, 2);
  EXPECT_EQ(upside_down[0], flat.Max);
  EXPECT_EQ(thumb_caption("a/b\\c.jpg"), "c.jpg");
}

TEST(ThumbnailsPanel, AScrollRequestCentresItsItemAndIsAnsweredOnce) {
  ThumbsRig rig(100'000);
  rig.settle();
  rig.request = std::pair<std::uint64_t, std::uint64_t>{500, 7};
  rig.pass();
  ImGuiWindow* list = rig.list_window();
  ASSERT_NE(list, nullptr);
  const float list_height = list->Size.y;
  EXPECT_EQ(list_height, 900 - 48 - 35);
  EXPECT_FLOAT_EQ(list->Scroll.y, centred_scroll_offset(500, 203, list_height));
  const auto done = rig.of(PanelKind::ThumbsScrollDone);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].words[0], 7u);
  EXPECT_TRUE(rig.of(PanelKind::ThumbsScrolled).empty()) << "a served request is no user scroll";
  const auto range = rig.of(PanelKind::ThumbsVisibleRange);
  ASSERT_EQ(range.size(), 1u);
  EXPECT_LE(range[0].words[0], 500u);
  EXPECT_GE(range[0].words[1], 500u);
  EXPECT_EQ(range[0].words[1] - range[0].words[0] + 1, 6u) << "the viewport's rows plus one";

  rig.pass();
  EXPECT_TRUE(rig.of(PanelKind::ThumbsScrollDone).empty());
  EXPECT_TRUE(rig.of(PanelKind::ThumbsVisibleRange).empty()) << "a still list sends nothing";
  EXPECT_TRUE(rig.of(PanelKind::ThumbsScrolled).empty());

  // The wheel over the list: the user's own scroll.
  const ImVec2 over(list->Pos.x + 100, list->Pos.y + 100);
  rig.pass(over);
  rig.wheel = -3;
  rig.pass(over);
  EXPECT_GT(list->Scroll.y, centred_scroll_offset(500, 203, list_height));
  EXPECT_EQ(rig.of(PanelKind::ThumbsScrolled).size(), 1u);
  EXPECT_TRUE(rig.of(PanelKind::ThumbsScrollDone).empty());
}

TEST(ThumbnailsPanel, TexturesLiveOnlyWhileTheirRowsAreLaidOut) {
  ThumbsRig rig(100'000);
  rig.settle();
  ui::TextureRegistry& registry = rig.gui.ui.textures();
  const std::size_t before = registry.size();
  EXPECT_EQ(rig.state.thumbnail_textures.size(), 6u) << "rows 0..5: visible plus one";
  EXPECT_EQ(rig.report.drawn.size(), 6u);
  EXPECT_EQ(registry.count_named("rk_thumb_0_1"), 1u);
  EXPECT_EQ(rig.report.range, (std::pair<std::uint64_t, std::uint64_t>{0, 5}));

  rig.request = std::pair<std::uint64_t, std::uint64_t>{50'000, 1};
  rig.pass();
  EXPECT_EQ(rig.state.thumbnail_textures.size(), 6u);
  EXPECT_EQ(registry.count_named("rk_thumb_0_1"), 0u) << "freed as soon as it left the view";
  EXPECT_EQ(registry.count_named("rk_thumb_50000_1"), 1u);
  EXPECT_EQ(registry.size(), before) << "as many textures as before, whatever the count";

  // A new version of a shown thumbnail: a new texture, the old one swept in the same pass.
  rig.items.versions[50'000] = 9;
  rig.pass();
  EXPECT_EQ(registry.count_named("rk_thumb_50000_1"), 0u);
  EXPECT_EQ(registry.count_named("rk_thumb_50000_9"), 1u);
  EXPECT_TRUE(rig.state.thumbnail_textures.contains({50'000, 9}));

  // A thumbnail not there yet: a placeholder, no texture.
  rig.items.missing.insert(50'001);
  rig.pass();
  EXPECT_EQ(rig.state.thumbnail_textures.size(), 5u);
}

// The corners of the picture a texture was painted with, by their texture coordinate.
std::map<std::pair<float, float>, ImVec2> painted_corners(ImTextureID texture) {
  std::map<std::pair<float, float>, ImVec2> corners;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TextureId != texture || cmd.UserCallback) continue;
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset];
        corners[{v.uv.x, v.uv.y}] = v.pos;
      }
    }
  }
  return corners;
}

TEST(ThumbnailsPanel, ATurnedItemIsDrawnTurned) {
  ThumbsRig rig(10);
  rig.items.turns[1] = 1;
  rig.settle();
  const auto flat = painted_corners(rig.state.thumbnail_textures.at({0, 1}).id());
  const auto turned = painted_corners(rig.state.thumbnail_textures.at({1, 1}).id());
  ASSERT_EQ(flat.size(), 4u);
  ASSERT_EQ(turned.size(), 4u);
  // Flat: the picture's top-left texel at the top left, a 6 x 4 picture wider than tall.
  const ImVec2 f0 = flat.at({0, 0}), f2 = flat.at({1, 1});
  EXPECT_LT(f0.x, f2.x);
  EXPECT_LT(f0.y, f2.y);
  EXPECT_NEAR(f2.x - f0.x, 250, 0.01);
  // Turned clockwise: the top-left texel at the top right, the picture taller than wide.
  const ImVec2 t0 = turned.at({0, 0}), t1 = turned.at({1, 0}), t2 = turned.at({1, 1});
  EXPECT_GT(t0.x, t2.x);
  EXPECT_LT(t0.y, t2.y);
  EXPECT_EQ(t0.x, t1.x) << "the picture's top edge runs down the right side";
  EXPECT_NEAR(t2.y - t0.y, 167, 0.01) << "its width fitted to the area's height";
  EXPECT_NEAR(t0.x - t2.x, 167 * 4.0f / 6.0f, 0.01);
}

// The centres of the quads painted with a texture, in drawing order (an image is two triangles,
// whose six corners average to its centre).
std::vector<ImVec2> painted_centres(ImTextureID texture) {
  std::vector<ImVec2> centres;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TextureId != texture || cmd.UserCallback) continue;
      for (unsigned q = 0; q + 6 <= cmd.ElemCount; q += 6) {
        ImVec2 sum(0, 0);
        for (unsigned i = q; i < q + 6; ++i) {
          const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
          sum = ImVec2(sum.x + p.x, sum.y + p.y);
        }
        centres.emplace_back(sum.x / 6, sum.y / 6);
      }
    }
  }
  return centres;
}

// Badges: a video by its name (before any cached answer), a Live Photo and an animation from the
// core's caches, none otherwise; each an 11-point white icon on a black disc whose centre lies
// 13 points in from the image area's bottom-left corner.
TEST(ThumbnailsPanel, BadgesMarkVideosLivePhotosAndAnimations) {
  ThumbsRig rig(10);
  rig.items.badges = {{0, ThumbBadge::LivePhoto}, {1, ThumbBadge::Film}, {3, ThumbBadge::Film}};
  rig.items.videos = {3};
  rig.settle();
  ImGuiWindow* list = rig.list_window();
  ASSERT_NE(list, nullptr);
  const float area_left = list->Pos.x + 8 + 7;
  const auto row_of = [&](ImVec2 c) { return int((c.y - list->Pos.y) / 203); };
  struct Case {
    ui::Icon icon;
    std::vector<int> rows;
  } cases[] = {{ui::Icon::LivePhoto, {0}}, {ui::Icon::Film, {1}}, {ui::Icon::Play, {3}}};
  rig.gui.ui.make_current();
  for (const Case& c : cases) {
    const auto texture = ui::icon_texture(rig.gui.ui, c.icon, 11);
    std::vector<int> rows;
    for (const ImVec2 centre : painted_centres(texture.id())) {
      rows.push_back(row_of(centre));
      EXPECT_NEAR(centre.x, area_left + 13, 0.51) << int(c.icon);
      // Row r's image area ends 7 + 167 below the row's top.
      EXPECT_NEAR(centre.y, list->Pos.y + rows.back() * 203 + 7 + 167 - 13, 0.51) << int(c.icon);
    }
    EXPECT_EQ(rows, c.rows) << int(c.icon);
  }
}

TEST(ThumbnailsPanel, ACellClickGoesToItsItemAndAnEmptySourceReportsNoRange) {
  ThumbsRig rig(10);
  rig.settle();
  ImGuiWindow* list = rig.list_window();
  const ImVec2 at(list->Pos.x + 100, list->Pos.y + 203 * 3 + 50);  // the current item's cell
  rig.pass(at);
  rig.pass(at, true);
  rig.pass(at);
  const auto go = rig.of(PanelKind::GoToItem);
  ASSERT_EQ(go.size(), 1u) << "the current item's cell still sends it";
  EXPECT_EQ(go[0].words[0], 3u);

  ThumbsRig empty(0);
  empty.settle();
  EXPECT_FALSE(empty.report.range);
  EXPECT_TRUE(empty.of(PanelKind::ThumbsVisibleRange).empty());
  EXPECT_EQ(empty.list_window()->Size.y, 60);
  EXPECT_EQ(empty.of(PanelKind::LeftPanelEdge).size(), 1u) << "the strip is reported every pass";
}

// The cells' hairline and resting fill and the tab track are premultiplied bytes as they stand:
// white at alpha 28 is (93, 93, 93, 28), not premultiplied a second time.
TEST(ThumbnailsPanel, CellsAndTheTabTrackKeepTheirPremultipliedColours) {
  ThumbsRig rig(10);
  rig.settle();
  const ui::FrameOutput out = rig.pass();
  EXPECT_TRUE(testing::has_rect_coloured(out, 8, {93, 93, 93, 28}, true)) << "cell hairline";
  EXPECT_TRUE(testing::has_rect_coloured(out, 8, {47, 47, 47, 14}, false)) << "cell fill";
  EXPECT_TRUE(testing::has_rect_coloured(out, 7, {93, 93, 93, 28}, false)) << "tab track";
  EXPECT_FALSE(testing::has_rect_coloured(out, 8, ui::premultiplied(93, 93, 93, 28), true));
}

TEST(LeftTabs, TheModeFollowsTheHeaderWidth) {
  struct Case {
    float width;
    LeftTabMode mode;
  } cases[] = {{264, LeftTabMode::IconAndText}, {263, LeftTabMode::TextOnly},
               {232, LeftTabMode::TextOnly},    {231, LeftTabMode::IconOnly},
               {280, LeftTabMode::IconAndText}, {212, LeftTabMode::IconOnly},
               {300, LeftTabMode::IconAndText}};
  for (const Case& c : cases) EXPECT_EQ(left_tab_mode(c.width), c.mode) << c.width;
}

TEST(LeftTabs, TheStripShrinksToItsRoomButNeverGrows) {
  // 280 wide: icon and text, natural widths 40 + 37.5 and 60 + 37.5, the limit at 280 - 58.
  LeftTabsLayout wide = left_tabs_layout(0, 280, 17, 222, {40, 60});
  EXPECT_EQ(wide.scale, 1);
  EXPECT_EQ(wide.track.Min, ImVec2(14, 5));
  EXPECT_EQ(wide.track.Max, ImVec2(14 + 179, 29));
  EXPECT_EQ(wide.tabs[0].Min, ImVec2(16, 7));
  EXPECT_EQ(wide.tabs[1].Min.x, 16 + 77.5f);
  EXPECT_EQ(wide.tabs[1].Max, ImVec2(16 + 175, 27));

  LeftTabsLayout narrow = left_tabs_layout(0, 240, 17, 182 - 100, {40, 60});
  EXPECT_EQ(narrow.mode, LeftTabMode::TextOnly);
  EXPECT_FLOAT_EQ(narrow.track.GetWidth(), 60) << "room (82 - 8) - 14 = 60 of 144";
  EXPECT_FLOAT_EQ(narrow.tabs[1].Max.x - narrow.tabs[0].Min.x, 140 * 60.0f / 144);

  LeftTabsLayout cramped = left_tabs_layout(0, 200, 17, 10, {40, 60});
  EXPECT_EQ(cramped.mode, LeftTabMode::IconOnly);
  EXPECT_FLOAT_EQ(cramped.track.GetWidth(), 40) << "never less than 40 points of room";
}

TEST(LeftTabs, OnlyTheOtherTabSendsSelectLeftTab) {
  ThumbsRig rig(3);
  rig.settle();
  ImGuiWindow* panel = rig.gui.window(kThumbsId);
  const float cy = panel->Pos.y + 17;
  // Folders is the first tab, Thumbnails (current) the second.
  const ImVec2 folders(panel->Pos.x + 14 + 20, cy), thumbnails(panel->Pos.x + 14 + 120, cy);
  rig.pass(thumbnails);
  rig.pass(thumbnails, true);
  rig.pass(thumbnails);
  EXPECT_TRUE(rig.of(PanelKind::SelectLeftTab).empty());
  rig.pass(folders);
  rig.pass(folders, true);
  rig.pass(folders);
  const auto select = rig.of(PanelKind::SelectLeftTab);
  ASSERT_EQ(select.size(), 1u);
  EXPECT_EQ(select[0].payload, 0) << "Folders";
}

}  // namespace
}  // namespace rk::app
