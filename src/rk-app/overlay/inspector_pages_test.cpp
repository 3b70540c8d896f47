// The inspector's page bodies drawn from their content alone: the Text page's lines by the
// result's codes, lines and error, the Describe page's heading with its Ask control in every
// state but None, and its states below the heading.
#include "rk-app/overlay/inspector_pages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_test_gui.h"
#include "rk-ui/selectable_text.h"

namespace rk::app {
namespace {

constexpr float kPageWidth = 320;
const ImVec2 kPageAt{20, 20};

// The toolkit's log with its text fields' "{ }" taken off, so that they read as labels do.
std::string plain_log(std::string log) {
  for (const std::string_view mark : {"{ ", " }"}) {
    for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark)) {
      log.erase(at, mark.size());
    }
  }
  if (log.starts_with('\n')) log.erase(0, 1);
  return log;
}

struct PageRig {
  testing::OverlayGui gui{600, 500};
  InspectorContent content;
  ui::PanelCommands commands;
  float height = 0;
  std::string labels;  // the plain labels of the last pass, a line each

  explicit PageRig(InspectorContent page) : content(std::move(page)) {}
  void pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    gui.pass(
        [&] {
          ImGui::SetNextWindowPos(kPageAt);
          ImGui::SetNextWindowSize(ImVec2(kPageWidth, 400));
          ImGui::Begin("page", nullptr,
                       ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          const float top = ImGui::GetCursorPosY();
          ImGui::LogToBuffer();
          draw_inspector_page(content, ui::palette(true), ImGui::GetContentRegionAvail().x,
                              commands);
          labels = plain_log(GImGui->LogBuffer.c_str());
          ImGui::LogFinish();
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

TEST(DetailsPage, NoRowsShowNothingToShow) {
  PageRig rig(std::vector<DetailsRow>{});
  rig.settle();
  EXPECT_EQ(rig.labels, "Nothing to show");
}

TEST(TextPage, ShowsCodesAndLinesOrWhyThereAreNone) {
  using K = ImageTextView::Kind;
  struct Case {
    ImageTextView view;
    const char* labels;
  };
  const Case cases[] = {
      {{K::Nothing, {}}, ""},
      {{K::Reading, {}}, "Reading text\u2026"},
      {{K::Result, {{"https://a.org", "WIFI:S:home"}, {}, {}}},
       "QR code \u2192 https://a.org\nQR code \u2192 WIFI:S:home"},
      {{K::Result, {{"x"}, {"OPEN", "HOUSE"}, "Text recognition failed (no language)"}},
       "QR code \u2192 x\nOPEN\nHOUSE"},
      {{K::Result, {{"x"}, {}, "Text recognition failed (no language)"}},
       "QR code \u2192 x\nText recognition failed (no language)"},
      {{K::Result, {{}, {}, "Can't read this image (unsupported format)"}},
       "Can't read this image (unsupported format)"},
      {{K::Result, {}}, "No text found"},
  };
  for (const Case& c : cases) {
    PageRig rig(c.view);
    rig.settle();
    EXPECT_EQ(rig.labels, c.labels);
  }
}

// A line read from the picture is a text field: a drag over it selects it, the selection is
// reported for the shell's Ctrl+C, and Ctrl+C copies it.
TEST(TextPage, TheLinesReadCanBeSelectedAndCopied) {
  PageRig rig(ImageTextView{ImageTextView::Kind::Result, {{}, {"OPEN HOUSE", "TODAY"}, {}}});
  rig.settle();
  std::string copied;
  ImGuiIO& io = ImGui::GetIO();
  io.ClipboardUserData = &copied;
  io.SetClipboardTextFn = [](void* user, const char* text) {
    *static_cast<std::string*>(user) = text;
  };
  const float padding = 8;
  const float y = kPageAt.y + padding + 6;  // the first line
  const ImVec2 start(kPageAt.x + padding + 1, y), end(kPageAt.x + kPageWidth - 20, y);
  rig.pass(start);
  rig.pass(start, true);
  rig.pass(end, true);
  rig.pass(end);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_NE(g.ActiveId, 0u);
  ASSERT_EQ(g.InputTextState.ID, g.ActiveId);
  EXPECT_TRUE(g.InputTextState.HasSelection());
  io.KeyCtrl = true;
  io.KeysDown[ImGuiKey_C] = true;
  rig.pass(end);
  io.KeyCtrl = false;
  io.KeysDown[ImGuiKey_C] = false;
  rig.pass(end);
  EXPECT_EQ(copied, "OPEN HOUSE");
}

// A long line wraps where a label of the same width would, its soft breaks as line ends.
TEST(SelectableText, WrapsAsALabelWould) {
  testing::OverlayGui gui;
  gui.pass([] {});
  std::string narrow, wide;
  gui.pass([&] {
    ImGui::Begin("w");
    // Room for the widest word, not for two.
    const float word = std::max({ImGui::CalcTextSize("alpha").x, ImGui::CalcTextSize("beta").x,
                                 ImGui::CalcTextSize("gamma").x});
    narrow = ui::wrap_for_width("alpha beta  gamma\ndelta", word + 1);
    wide = ui::wrap_for_width("alpha beta  gamma\ndelta", 1000);
    ImGui::End();
  });
  EXPECT_EQ(narrow, "alpha\nbeta\ngamma\ndelta");
  EXPECT_EQ(wide, "alpha beta  gamma\ndelta");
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

TEST(DescribePage, TheStatesBelowTheHeading) {
  struct Case {
    DescriptionView view;
    const char* labels;
  };
  const Case cases[] = {
      {{ViewKind::Idle, "Press D to describe this image."}, "Press D to describe this image."},
      {{ViewKind::Describing, {}}, "Describing\u2026"},
      {{ViewKind::Failed, "Can't reach the model server."}, "Can't reach the model server."},
  };
  for (const Case& c : cases) {
    PageRig rig(c.view);
    rig.settle();
    EXPECT_EQ(rig.labels, c.labels);
  }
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
  EXPECT_GT(description_height("# Big\n\nOne paragraph."),
            description_height("### Small\nOne paragraph."))
      << "a level-1 heading is larger";
  EXPECT_GT(description_height(std::string(30, 'w') + " " + std::string(30, 'w')), one + 10)
      << "a long paragraph wraps at the page width";
  EXPECT_GT(description_height("- one\n- two\n1. three"), one + 1.5f * row) << "three list rows";
}

}  // namespace
}  // namespace rk::app
