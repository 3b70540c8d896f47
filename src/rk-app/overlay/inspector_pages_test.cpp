// The inspector's page bodies drawn from their content alone: the Text page's lines by the
// result's codes, lines and error, the Describe page's heading with its Ask control in every
// state but None, and its states below the heading.
#include "rk-app/overlay/inspector_pages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-app/overlay/markdown.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_test_gui.h"
#include "rk-ui/selectable_rich_text.h"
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
  float page_width = kPageWidth;
  float height = 0;
  std::string labels;  // the plain labels of the last pass, a line each

  explicit PageRig(InspectorContent page) : content(std::move(page)) {}
  void pass(ImVec2 at = {-FLT_MAX, -FLT_MAX}, bool down = false) {
    gui.pass(
        [&] {
          ImGui::SetNextWindowPos(kPageAt);
          ImGui::SetNextWindowSize(ImVec2(page_width, 400));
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

// Drags over the page from `from` to `to` with the primary button, then presses Ctrl+C; answers
// what the GUI copied, and whether a text was selected before the copy.
struct Copied {
  std::string text;
  bool selected = false;
};
Copied drag_and_copy(PageRig& rig, ImVec2 from, ImVec2 to) {
  Copied copied;
  ImGuiIO& io = ImGui::GetIO();
  io.ClipboardUserData = &copied.text;
  io.SetClipboardTextFn = [](void* user, const char* text) {
    *static_cast<std::string*>(user) = text;
  };
  rig.pass(from);
  rig.pass(from, true);
  rig.pass(to, true);
  rig.pass(to);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool field =
      g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId && g.InputTextState.HasSelection();
  copied.selected = field || ui::rich_text_selected();
  io.KeyCtrl = true;
  io.KeysDown[ImGuiKey_C] = true;
  rig.pass(to);
  io.KeyCtrl = false;
  io.KeysDown[ImGuiKey_C] = false;
  rig.pass(to);
  io.SetClipboardTextFn = nullptr;
  return copied;
}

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

// The description's first row, its top below the heading strip and the spacing after it.
constexpr float kPadding = 8;  // the window's padding in the kit's style
const float kDescriptionTop = kPageAt.y + kPadding + 22 + 8;

// A drag from inside "The" to inside "move" over a paragraph with a bold word selects the
// characters between, laid out as they are drawn (the bold word in the semibold face), and
// Ctrl+C copies them without the markers.
TEST(DescribePage, ADragOverADescriptionLineCopiesThePlainTextOfTheRange) {
  const std::string line = "The **bold** move, in `code`.";
  PageRig rig(DescriptionView{ViewKind::Text, line + "\n\nAnother paragraph."});
  rig.settle();
  const float width = kPageWidth - 2 * kPadding;
  ui::RichText text;
  ui::RichLayout layout;
  rig.gui.pass([&] {
    const ui::Palette palette = ui::palette(true);
    text = markdown_spans(line, 13.5f, false, palette.text, true, palette.accent, width);
    layout = ui::lay_out_rich_text(text);
  });
  ASSERT_EQ(layout.plain, "The bold move, in code.");
  ASSERT_EQ(layout.rows.size(), 1u);
  // The runs: The, blank, bold, blank, move,, ...
  const ui::RichRow& row = layout.rows[0];
  const auto point = [&](std::size_t run, std::size_t offset) {
    const ui::RichRun& r = row.runs[run];
    return ImVec2(kPageAt.x + kPadding + r.x + ui::run_x_at(layout, r, offset) + 0.5f,
                  kDescriptionTop + row.height / 2);
  };
  const Copied copied = drag_and_copy(rig, point(0, 2), point(4, 11));
  EXPECT_TRUE(copied.selected);
  EXPECT_EQ(copied.text, "e bold mo");
  EXPECT_GT(
      ui::run_x_at(layout, row.runs[2], 8),
      ui::lay_out_rich_text({{{"bold", text.sections[0].font, ui::Colour::hex(0)}}, width}).size.x)
      << "the bold word is measured in the semibold face";
}

// The description's texts and the failure can be selected and copied; the states' notes and the
// list markers cannot.
TEST(DescribePage, TheTextsCanBeSelectedButNotTheNotesOrTheMarkers) {
  const float y = kDescriptionTop + 6;
  const float left = kPageAt.x + kPadding + 1, right = kPageAt.x + kPageWidth - 12;
  struct Case {
    DescriptionView view;
    float from_x;
    const char* copied;
  };
  const Case cases[] = {
      {{ViewKind::Failed, "Can't reach the model server."}, left, "Can't reach the model server."},
      {{ViewKind::Text, "## A **quiet** room"}, left, "A quiet room"},
      {{ViewKind::Text, "- a `bed` by the window"}, left + 23, "a bed by the window"},
      {{ViewKind::Text, "- a `bed` by the window"}, left + 2, ""},  // from the marker
      {{ViewKind::Text, "12. Twelfth"}, left + 2, ""},
      {{ViewKind::Describing, {}}, left, ""},
      {{ViewKind::Idle, "Press D to describe this image."}, left, ""},
  };
  for (const Case& c : cases) {
    PageRig rig(c.view);
    rig.settle();
    const Copied copied = drag_and_copy(rig, ImVec2(c.from_x, y), ImVec2(right, y));
    EXPECT_EQ(copied.text, c.copied) << c.view.text;
    EXPECT_EQ(copied.selected, *c.copied != 0) << c.view.text;
  }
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

// The head of a 5 MB description, as the core's view gives it: drawn with a note of what is not
// shown, and laid out once while it stays; pointer moves over it lay nothing out again, another
// width does.
TEST(DescribePage, ALongDescriptionIsLaidOutOnceWhileItStays) {
  std::string text;
  while (text.size() < kShownDescriptionBytes) {
    text += "A quiet room with a **bed** by the window and `light` on the floor. ";
    if (text.size() % 7 == 0) text += "\n\n";
  }
  text.resize(kShownDescriptionBytes);
  PageRig rig(DescriptionView{ViewKind::Text, text, 5'000'000 - text.size()});
  rig.settle();
  EXPECT_EQ(rig.labels,
            "The rest of the description (5 MB) is not shown; Copy AI Description copies all "
            "of it.");
  EXPECT_GT(rig.height, 2000) << "the shown text is drawn";
  const ui::RichLayoutCache& cache = rig.gui.ui.rich_layouts();
  const std::uint64_t made = cache.laid_out_count();
  for (int i = 0; i < 10; ++i) rig.pass(ImVec2(kPageAt.x + 20 + 10 * i, kPageAt.y + 100));
  EXPECT_EQ(cache.laid_out_count(), made) << "pointer moves lay nothing out";
  rig.page_width = kPageWidth + 40;
  rig.pass();
  EXPECT_GT(cache.laid_out_count(), made) << "a new width lays the text out again";
}

}  // namespace
}  // namespace rk::app
