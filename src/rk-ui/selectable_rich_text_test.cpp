// A selectable rich text under the pointer: a drag selects from the press to the pointer across a
// bold run and Ctrl+C copies those characters alone; a double click selects a word; a drag ends
// where the button comes up, also when the last move comes with the release; a press
// elsewhere ends the selection; the highlight is painted under the glyphs, from the first
// selected character's left edge to the last one's right edge; nothing selected paints nothing
// more than the text.
#include "rk-ui/selectable_rich_text.h"

#include <gtest/gtest.h>

#include "rk-ui/ui_test_support.h"

namespace rk::ui {
namespace {

constexpr FontId kBodyFont{13.5f, FontFamily::Proportional};
constexpr FontId kBoldFont{13.5f, FontFamily::Semibold};

struct SelectRig {
  test::TestGui gui;
  RichText text{{{"The ", kBodyFont, Colour::hex(0xFFFFFF)},
                 {"bold", kBoldFont, Colour::hex(0xFFFFFF)},
                 {" words here", kBodyFont, Colour::hex(0xFFFFFF)}},
                300};
  RichLayout layout;  // of the last pass
  ImVec2 at;          // the item's top-left corner in the last pass
  FrameOutput out;
  std::string copied;

  SelectRig() {
    ImGuiIO& io = ImGui::GetIO();
    io.ClipboardUserData = &copied;
    io.SetClipboardTextFn = [](void* user, const char* s) { *static_cast<std::string*>(user) = s; };
    for (int i = 0; i < 3; ++i) pass({});  // the fonts are baked on the first pass
  }
  void pass(test::Pointer pointer, std::initializer_list<ImGuiKey> keys = {}) {
    out = gui.frame(
        [&] {
          ImGui::TextUnformatted("above");
          at = ImGui::GetCursorScreenPos();
          layout = lay_out_rich_text(text);
          selectable_rich_text("##rich", text);
        },
        pointer, keys);
  }
  // The point on the middle of the first row at the boundary `offset` of run `run`.
  ImVec2 point(std::size_t run, std::size_t offset) {
    const RichRun& r = layout.rows[0].runs[run];
    return ImVec2(at.x + r.x + run_x_at(layout, r, offset), at.y + layout.rows[0].height / 2);
  }
  void drag(ImVec2 from, ImVec2 to) {
    pass({from, false});
    pass({from, true});
    pass({to, true});
    pass({to, false});
  }
  void copy(ImVec2 pointer) {
    ImGui::GetIO().KeyCtrl = true;
    pass({pointer, false}, {ImGuiKey_C});
    ImGui::GetIO().KeyCtrl = false;
    pass({pointer, false});
  }
  // The filled rectangles in the selection colour, each with whether glyphs of the text's
  // colour are drawn after it (over it) in its draw list.
  struct Highlight {
    ImRect rect;
    bool under_glyphs = false;
  };
  std::vector<Highlight> highlights() const {
    std::vector<Highlight> found;
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const ImU32 glyph = text.sections[0].colour.packed();
    for (int n = 0; n < out.draw_data->CmdListsCount; ++n) {
      const ImDrawList* list = out.draw_data->CmdLists[n];
      for (int i = 0; i + 3 < list->VtxBuffer.Size; ++i) {
        const ImDrawVert* v = &list->VtxBuffer[i];
        if (v[0].col == colour && v[1].col == colour && v[2].col == colour && v[3].col == colour) {
          bool under = false;
          for (int k = i + 4; k < list->VtxBuffer.Size && !under; ++k) {
            under = list->VtxBuffer[k].col == glyph;
          }
          found.push_back({ImRect(v[0].pos, v[2].pos), under});
          i += 3;
        }
      }
    }
    return found;
  }
};

TEST(SelectableRichText, ADragOverABoldRunSelectsAndCtrlCCopiesThePlainCharacters) {
  SelectRig rig;
  // From the middle of "The" (after "Th") to the middle of "words" (after "wo").
  const ImVec2 from = rig.point(0, 2), to = rig.point(4, 11);
  rig.drag(ImVec2(from.x + 0.5f, from.y), ImVec2(to.x + 0.5f, to.y));
  EXPECT_TRUE(rich_text_selected());
  rig.copy(to);
  EXPECT_EQ(rig.copied, "e bold wo");
  EXPECT_TRUE(rich_text_selected()) << "copying keeps the selection";

  // The highlight: one rectangle over the row, from the left edge of "e" to the right edge of
  // "o", drawn before (under) the glyphs.
  const auto rects = rig.highlights();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_FLOAT_EQ(rects[0].rect.Min.x, from.x);
  EXPECT_FLOAT_EQ(rects[0].rect.Max.x, to.x);
  EXPECT_FLOAT_EQ(rects[0].rect.Min.y, rig.at.y);
  EXPECT_FLOAT_EQ(rects[0].rect.Max.y, rig.at.y + rig.layout.rows[0].height);
  EXPECT_TRUE(rects[0].under_glyphs);

  // A press elsewhere ends it; Ctrl+C then copies nothing.
  rig.pass({ImVec2(200, 250), false});
  rig.pass({ImVec2(200, 250), true});
  rig.pass({ImVec2(200, 250), false});
  EXPECT_FALSE(rich_text_selected());
  EXPECT_TRUE(rig.highlights().empty());
  rig.copied.clear();
  rig.copy(to);
  EXPECT_EQ(rig.copied, "");
}

TEST(SelectableRichText, ADoubleClickSelectsTheWordAndADragBackwardsSelectsToTheRelease) {
  SelectRig rig;
  const ImVec2 in_bold = rig.point(2, 6);  // between "bo" and "ld"
  rig.pass({in_bold, false});
  rig.pass({in_bold, true});
  rig.pass({in_bold, false});
  // The second press, soon after and at the same place, is a double click.
  rig.pass({in_bold, true});
  rig.pass({in_bold, true});
  rig.pass({in_bold, false});
  rig.copy(in_bold);
  EXPECT_EQ(rig.copied, "bold");

  // From inside "here" back to before "bold", the last move coming with the release.
  const ImVec2 from = rig.point(6, 17);
  rig.pass({from, false});
  rig.pass({from, true});
  rig.pass({rig.point(2, 4), false});
  rig.copy(in_bold);
  EXPECT_EQ(rig.copied, "bold words he");
}

TEST(SelectableRichText, NothingSelectedLooksAsThePlainLayoutAndAClickSelectsNothing) {
  SelectRig rig;
  rig.pass({rig.point(0, 1), false});
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_TextInput) << "the text pointer over it";
  rig.pass({rig.point(0, 1), true});
  rig.pass({rig.point(0, 1), false});
  EXPECT_FALSE(rich_text_selected()) << "a click is an empty selection";
  EXPECT_TRUE(rig.highlights().empty());
}

}  // namespace
}  // namespace rk::ui
