// The inspector's page bodies drawn from their content alone: the Describe page's heading with
// its Ask control in every state but None, and its states below the heading.
#include "rk-app/overlay/inspector_pages.h"

#include <gtest/gtest.h>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_test_gui.h"

namespace rk::app {
namespace {

constexpr float kPageWidth = 320;
const ImVec2 kPageAt{20, 20};

struct PageRig {
  testing::OverlayGui gui{600, 500};
  InspectorContent content;
  ui::PanelCommands commands;
  float height = 0;

  explicit PageRig(InspectorContent page) : content(std::move(page)) {}
  void pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    gui.pass(
        [&] {
          ImGui::SetNextWindowPos(kPageAt);
          ImGui::SetNextWindowSize(ImVec2(kPageWidth, 400));
          ImGui::Begin("page", nullptr,
                       ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          const float top = ImGui::GetCursorPosY();
          draw_inspector_page(content, ui::palette(true), ImGui::GetContentRegionAvail().x,
                              commands);
          height = ImGui::GetCursorPosY() - top;
          ImGui::End();
        },
        at, down);
  }
  void settle() {
    for (int i = 0; i < 3; ++i) pass();  // the fonts are baked on the first pass
  }
  void click(ImVec2 at) {
    pass(at);
    pass(at, true);
    pass(at);
  }
};

// The Ask control sits at the heading's right end: its icon and "Ask" in the last ~45 points.
ImVec2 ask_point() {
  const float padding = 8;  // the window's padding in the kit's style
  return ImVec2(kPageAt.x + kPageWidth - padding - 20, kPageAt.y + padding + 11);
}

using ViewKind = DescriptionView::Kind;

TEST(DescribePage, TheAskControlIsThereInEveryStateButNone) {
  const DescriptionView views[] = {
      {ViewKind::Idle, "Press D to describe this image."},
      {ViewKind::Describing, {}},
      {ViewKind::Text, "## A room\nA bed by the window."},
      {ViewKind::Failed, "Can't reach the model server."},
  };
  for (const DescriptionView& view : views) {
    PageRig rig(view);
    rig.settle();
    rig.click(ask_point());
    ASSERT_EQ(rig.commands.size(), 1u) << int(view.kind);
    EXPECT_EQ(kind_of(rig.commands[0]), PanelKind::AskAboutImage);
    EXPECT_GT(rig.height, 22 + 8 + 10) << "the heading, then the state's text";
  }
  PageRig none(DescriptionView{});
  none.settle();
  none.click(ask_point());
  EXPECT_TRUE(none.commands.empty());
  EXPECT_EQ(none.height, 0);
}

TEST(DescribePage, AClickBesideTheAskControlSendsNothing) {
  PageRig rig(DescriptionView{ViewKind::Idle, "Press D to describe this image."});
  rig.settle();
  rig.click(ImVec2(kPageAt.x + 40, ask_point().y));  // on "Description"
  EXPECT_TRUE(rig.commands.empty());
}

float description_height(std::string text) {
  PageRig rig(DescriptionView{ViewKind::Text, std::move(text)});
  rig.settle();
  return rig.height;
}

TEST(DescribePage, TheDescriptionsBlocksStackAndWrap) {
  const float one = description_height("One paragraph.");
  const float two = description_height("One paragraph.\n\nAnother.");
  const float row = two - one;
  EXPECT_GT(row, 13.5f) << "a second paragraph adds a row and the spacing";
  EXPECT_EQ(description_height("One\nparagraph."), one) << "lines join into one paragraph";
  EXPECT_GT(description_height("# Big\n\nOne paragraph."), description_height("### Small\nOne paragraph."))
      << "a level-1 heading is larger";
  EXPECT_GT(description_height(std::string(30, 'w') + " " + std::string(30, 'w')), one + 10)
      << "a long paragraph wraps at the page width";
  EXPECT_GT(description_height("- one\n- two\n1. three"), one + 1.5f * row) << "three list rows";
}

}  // namespace
}  // namespace rk::app
