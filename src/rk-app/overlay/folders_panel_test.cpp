// The Folders panel on a GUI context: where its rows, chevrons and labels sit, what each click
// sends (a chevron only ToggleTreeNode, the label area only OpenTreeRow, the parent row
// TreeToParent, an archive row OpenArchiveRow), a loading row that cannot be toggled, archive
// rows replacing the tree, and the right edge's clamp to 212..620.
#include "rk-app/overlay/folders_panel.h"

#include <gtest/gtest.h>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_panels.h"
#include "rk-app/overlay/overlay_test_gui.h"

namespace rk::app {
namespace {

constexpr float kLeft = 24, kFirstRow = 24 + 35 + 6;  // the card's corner, header, divider, margin

rk::source::TreePanelRow tree_row(std::string path, std::uint32_t depth, bool expanded = false,
                                  bool loading = false) {
  rk::source::TreePanelRow row;
  row.path = path;
  row.label = std::filesystem::path(path).filename().string();
  row.depth = depth;
  row.expanded = expanded;
  row.loading = loading;
  row.has_children = true;
  return row;
}

struct FoldersRig {
  testing::OverlayGui gui{800, 600};
  OverlayFrame frame;
  ui::PanelCommands commands;

  FoldersRig() {
    frame.folders = FolderPanelModel{};
    frame.folders->tree_rows = {tree_row("/p", 0, true), tree_row("/p/a", 1, true),
                                tree_row("/p/a/b", 2, true), tree_row("/p/a/b/deep", 3),
                                tree_row("/p/a/b/wait", 3, true, true)};
    frame.folders->tree_rows[3].media_count = 12345;
  }
  void pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    commands.clear();
    gui.pass([&] { draw_overlay_panels(frame, commands); }, at, down);
  }
  void settle() {
    for (int i = 0; i < 6; ++i) pass();
  }
  // The commands of a click, apart from the strip report every pass sends.
  std::vector<PanelKind> click(ImVec2 at) {
    pass(at);
    pass(at, true);
    pass(at);
    std::vector<PanelKind> kinds;
    for (const auto& c : commands)
      if (kind_of(c) != PanelKind::LeftPanelEdge) kinds.push_back(kind_of(c));
    last = commands;
    return kinds;
  }
  float row_centre(int index) const { return kFirstRow + index * 26 + 12.5f; }
  ui::PanelCommands last;
};

TEST(FoldersPanel, AChevronTogglesAndTheLabelAreaOpensItsRow) {
  FoldersRig rig;
  rig.settle();
  ImGuiWindow* w = rig.gui.window(kFoldersId);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Pos, ImVec2(kLeft, 24));
  EXPECT_EQ(w->Size.x, 280);

  // Depth 3: the chevron's box starts 3 x 14 + 10 = 52 from the row's left edge, 16 wide.
  const float cy = rig.row_centre(3);
  EXPECT_EQ(rig.click(ImVec2(kLeft + 52 + 8, cy)), std::vector<PanelKind>{PanelKind::ToggleTreeNode});
  EXPECT_EQ(rig.last[0].words[0], 3u) << "the row's index among the tree rows";
  EXPECT_TRUE(rig.click(ImVec2(kLeft + 52 - 3, cy)).empty()) << "left of the chevron";
  // The icon starts 20 after the chevron; the label area opens, up to the count badge.
  EXPECT_EQ(rig.click(ImVec2(kLeft + 52 + 20 + 30, cy)),
            std::vector<PanelKind>{PanelKind::OpenTreeRow});
  EXPECT_EQ(rig.last[0].words[0], 3u);
  EXPECT_TRUE(rig.click(ImVec2(kLeft + 280 - 14, cy)).empty()) << "the badge opens nothing";

  // A loading row shows a spinner where its chevron would be: nothing to toggle.
  EXPECT_TRUE(rig.click(ImVec2(kLeft + 52 + 8, rig.row_centre(4))).empty());
}

TEST(FoldersPanel, TheParentRowRaisesTheTreeAndArchiveRowsReplaceIt) {
  FoldersRig rig;
  rig.frame.folders->parent_label = "photos";
  rig.settle();
  EXPECT_EQ(rig.click(ImVec2(kLeft + 100, rig.row_centre(0))),
            std::vector<PanelKind>{PanelKind::TreeToParent});
  EXPECT_EQ(rig.click(ImVec2(kLeft + 10 + 20 + 30, rig.row_centre(1))),
            std::vector<PanelKind>{PanelKind::OpenTreeRow})
      << "the root row comes after the parent row";
  EXPECT_EQ(rig.last[0].words[0], 0u);

  ArchiveFolderRow top{.label = "album", .count = 4, .entry = 7, .current = true,
                       .clickable = true};
  ArchiveFolderRow note{.label = "Reading the archive…", .depth = 1, .message = true};
  rig.frame.folders->archive_rows = {top, note};
  rig.settle();
  EXPECT_EQ(rig.click(ImVec2(kLeft + 10 + 30, rig.row_centre(0))),
            std::vector<PanelKind>{PanelKind::OpenArchiveRow})
      << "the parent row and the tree are gone";
  EXPECT_EQ(rig.last[0].words[0], 7u);
  EXPECT_TRUE(rig.click(ImVec2(kLeft + 24 + 30, rig.row_centre(1))).empty()) << "a message row";
}

TEST(FoldersPanel, TheCloseButtonAndTheTabs) {
  FoldersRig rig;
  rig.settle();
  EXPECT_EQ(rig.click(ImVec2(kLeft + 280 - 24, 24 + 17)),
            std::vector<PanelKind>{PanelKind::ToggleFolders});
  const auto tabs = rig.click(ImVec2(kLeft + 14 + 120, 24 + 17));
  ASSERT_EQ(tabs, std::vector<PanelKind>{PanelKind::SelectLeftTab});
  EXPECT_EQ(rig.last[0].payload, 1) << "Thumbnails";
  rig.frame.folders->tabs = 0;  // the title instead of the tabs
  rig.settle();
  EXPECT_TRUE(rig.click(ImVec2(kLeft + 14 + 120, 24 + 17)).empty());
}

TEST(FoldersPanel, TheRightEdgeResizesWithin212And620) {
  struct Case {
    float drag;
    float width;
  } cases[] = {{500, 620}, {-200, 212}, {20, 300}};
  for (const Case& c : cases) {
    FoldersRig rig;
    rig.settle();
    const ImVec2 edge(kLeft + 280 - 3, rig.row_centre(1));
    rig.pass(edge);
    rig.pass(edge, true);
    rig.pass(ImVec2(edge.x + c.drag, edge.y), true);
    float width = 0;
    for (const auto& command : rig.commands)
      if (kind_of(command) == PanelKind::SetLeftPanelWidth) width = command.value;
    EXPECT_EQ(width, c.width) << c.drag;
    rig.pass(ImVec2(edge.x + c.drag, edge.y), false);
  }
}

}  // namespace
}  // namespace rk::app
