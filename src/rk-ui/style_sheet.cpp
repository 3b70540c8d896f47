/*
 * Fills the viewport with samples of the kit in three fixed columns: palette and text, interactive
 * widgets, then icons, panels and rectangles. draw_style_sheet opens the window and one child area
 * per column, and the column functions lay out their samples from top to bottom. Painting on a
 * draw list does not move ImGui's cursor, so the swatches, the selection, the icons and the
 * rectangles each end with a Dummy of their size. The values the widgets edit live in the caller's
 * StyleSheetState and so last between frames.
 */
#include "style_sheet.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <vector>

#include "rk-ui/buttons.h"
#include "rk-ui/extra_widgets.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/row_widgets.h"
#include "rk-ui/sdf_rect.h"
#include "rk-ui/shortcut_chips.h"
#include "rk-ui/tab_button.h"
#include "rk-ui/toggle_switch.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::ui {

namespace {

constexpr float kColumn = 300.0f, kMargin = 16.0f;

void heading(const Palette& p, const char* text) {
  ImGui::PushFont(UiContext::current().font({17.0f, FontFamily::Semibold}));
  ImGui::PushStyleColor(ImGuiCol_Text, p.text.packed());
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void text_line(FontId font, Colour colour, const char* text) {
  // label_closure returns a callable, and the second pair of parentheses is what runs it.
  label_closure(panel_label(text, font, colour))();
}

void palette_swatches(const Palette& p) {
  // The size is written out, so a new colour means raising 11. A thirteenth would also need a
  // seventh row in the Dummy below.
  const std::array<std::pair<const char*, Colour>, 11> colours = {
      {{"bg", p.bg},
       {"card", p.card},
       {"wash", p.wash},
       {"control", p.control},
       {"control_hover", p.control_hover},
       {"text", p.text},
       {"text_weak", p.text_weak},
       {"accent", p.accent},
       {"on_accent", p.on_accent},
       {"danger", p.danger},
       {"track_off", p.track_off}}};
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* list = window->DrawList;
  const ImVec2 origin = window->DC.CursorPos;
  const Colour outline = p.dark ? premultiplied(255, 255, 255, 28) : Colour{0, 0, 0, 28};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // Two columns, filled row by row: index 5 lands in column 1 of row 2, at x + 150 and y + 48.
    const float x = origin.x + float(i % 2) * 150.0f, y = origin.y + float(i / 2) * 24.0f;
    paint_panel_rect(list, ImRect(x, y, x + 28, y + 18), 4.0f, colours[i].second, 1.0f, outline);
    const LaidOutText name =
        panel_label(colours[i].first, {12.5f, FontFamily::Proportional}, p.text_weak);
    paint_laid_out(list, ImVec2(x + 36, text_top(y + 9, name.size.y)), name);
  }
  // Eleven swatches in two columns take six rows of 24, 144 points in all.
  ImGui::Dummy(ImVec2(300, 6 * 24.0f));
}

void column_kit(const Palette& p) {
  heading(p, "Palette");
  palette_swatches(p);
  heading(p, "Text styles");
  text_line({26.0f, FontFamily::Proportional}, p.text, "Heading 26");
  text_line({14.5f, FontFamily::Proportional}, p.text, "Body 14.5: the quick brown fox");
  text_line({12.5f, FontFamily::Proportional}, p.text_weak, "Small 12.5: secondary text, hints");
  text_line({13.0f, FontFamily::Monospace}, p.text, "Monospace 13: 0123456789");
  text_line({13.5f, FontFamily::Semibold}, p.text, "Semibold 13.5: panel title");
  // Non-ASCII characters, where a glyph the loaded fonts lack becomes visible. The literal is
  // split before "double" because d is a hex digit and would be read as part of the escape in
  // front of it.
  text_line({14.5f, FontFamily::Proportional}, p.text,
            "\xE2\x80\xA6 \xE2\x86\x92 \xE2\x80\xA2 \xE2\x96\xB8 \xE2\x86\x90 \xE2\x86\x91 "
            "\xE2\x86\x93 \xE2\x87\xA7 \xE2\x8C\x83 \xE2\x8C\x98 \xE2\x8C\xA5 "
            "\xE2\x80\x98single\xE2\x80\x99 \xE2\x80\x9C"
            "double\xE2\x80\x9D");
  heading(p, "Selection");
  const Style& style = UiContext::current().style();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  const LaidOutText selected =
      panel_label("selected text", {14.5f, FontFamily::Proportional}, p.text);
  // Painted before the text so that the text is not tinted. The fill is 8 wider and 4 taller than
  // the text, which starts 4 in and 2 down, so the margins are even.
  window->DrawList->AddRectFilled(at,
                                  ImVec2(at.x + selected.size.x + 8, at.y + selected.size.y + 4),
                                  style.selection_fill.packed(), 2.0f);
  paint_laid_out(window->DrawList, ImVec2(at.x + 4, at.y + 2), selected);
  ImGui::Dummy(ImVec2(selected.size.x + 8, selected.size.y + 4));
}

// A small picture for the row label: an 8 x 4 sRGB gradient from the brand accent to blue.
const UiTexture& sample_picture() {
  UiContext& ui = UiContext::current();
  const ImGuiID key = ImHashStr("rk_style_sheet_picture");
  // The texture is added on the first call for a context; later calls return the stored one while
  // the context's data holds it.
  if (UiTexture* cached = ui.data().get<UiTexture>(key)) return *cached;
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // x + y runs from 0 to 7 + 3 = 10, so the blend starts at exactly 0 in the first pixel and
      // reaches exactly 1 in the last.
      const Colour c =
          lerp_premultiplied(kBrandAccent, Colour::hex(0x2060E0), float(x + y) / 10.0f);
      pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    }
  }
  return ui.data().insert(key,
                          ui.textures().add("rk_style_sheet_picture", 8, 4, std::move(pixels)));
}

void column_widgets(const Palette& p, StyleSheetState& state) {
  heading(p, "Widgets");
  row_label(p, &sample_picture(), "Slideshow interval", "Seconds between two images");
  filled_slider(p, "interval", state.interval, 0.5f, 10.0f, "%.1f s");
  text_field(state.search, "Search").width(kColumn - 20).show(p, "##search");
  text_field(state.title, "Title").width(kColumn - 20).show(p, "##title");
  progress_bar(p, 0.35f);
  // The responses of these buttons are dropped, as they are here to be looked at. The slider, text
  // fields, toggles and tabs are what write to `state`.
  plain_button(p, "Open");
  ImGui::SameLine();
  quiet_button(p, "Cancel");
  filled_button(p.accent, "Describe");
  ImGui::SameLine();
  filled_button(p.danger, "Delete");
  {
    // Lasts until the closing brace, so it covers this one button and the tooltip call runs
    // outside it.
    DisabledScope disabled(true);
    plain_button(p, "Unavailable");
  }
  hover_tooltip("Shown on disabled items too");
  toggle_row(p, "slideshow", state.slideshow);
  toggle_row(p, "shuffle", state.shuffle);
  static constexpr std::array<std::pair<const char*, Icon>, 3> tabs = {
      {{"General", Icon::Sliders}, {"Appearance", Icon::Brush}, {"AI", Icon::Sparkles}}};
  for (int i = 0; i < int(tabs.size()); ++i) {
    // Skipped for the first tab, which would otherwise join the line of the toggle row above.
    if (i) ImGui::SameLine(0, 16);
    if (tab_button(p, state.tab == i, tabs[std::size_t(i)].first, tabs[std::size_t(i)].second)
            .clicked) {
      // Stored after this tab has been drawn, so the new choice shows fully on the next pass.
      state.tab = i;
    }
  }
  spinner(p, 24);
  ImGui::SameLine();
  hyperlink(p, "Read the documentation");
}

void column_panels(const Palette& p) {
  heading(p, "Icons");
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* list = window->DrawList;
  const ImVec2 origin = window->DC.CursorPos;
  constexpr IconTone tones[] = {IconTone::Weak, IconTone::Accent, IconTone::Caution,
                                IconTone::Danger, IconTone::Success};
  for (std::size_t i = 0; i < kIconCount; ++i) {
    // Nine icons to a row: index 10 lands at x + 32 and y + 30.
    const float x = origin.x + float(i % 9) * 32.0f, y = origin.y + float(i / 9) * 30.0f;
    // The first six icons show the tones; the sixth, index 5, wraps round to Weak again.
    const Colour tint = i < 6 ? icon_tone_colour(p, tones[i % 5]) : p.text;
    // The cast relies on the Icon values running from 0 to kIconCount - 1 without gaps.
    paint_icon(list, ImRect(x, y, x + 20, y + 20), Icon(i), tint, false);
  }
  // Reserves four rows, room for 36 icons. A larger kIconCount needs a larger number here, or the
  // next heading overlaps the last row.
  ImGui::Dummy(ImVec2(9 * 32.0f, 4 * 30.0f));

  heading(p, "Panels");
  // A panel in its own window: title header, chips, count badge, an action row and a middle cut,
  // its background in the reserved slot under them.
  const float width = kColumn - 10, height = 190;
  ImGui::BeginChild("details", ImVec2(width, height), false,
                    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  {
    ImDrawList* pl = ImGui::GetWindowDrawList();
    // Read before the header moves the cursor, so the offsets below count from the panel's corner.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const Colour hairline = p.dark ? premultiplied(255, 255, 255, 28) : Colour{0, 0, 0, 28};
    // Created before anything is painted on this list, which is what puts the reserved slots
    // beneath the content.
    PanelShapeSlots slots(pl);
    panel_title_header(p, "Details");
    panel_divider(p.dark);
    const float cy1 = top.y + 54, cy2 = top.y + 80;
    draw_shortcut_chips(pl, p.dark, "Ctrl+Shift+C", top.x + width - 12, cy1, 1.0f);
    // The x passed is the right edge, so "Page Up" ends at 130 rather than starting there.
    draw_shortcut_chips(pl, p.dark, "Page Up", top.x + 130, cy1, 1.0f);
    draw_shortcut_chips(pl, p.dark, "Ctrl+O / Ctrl+Shift+O", top.x + width - 12, cy2, 1.0f);
    draw_count_badge(pl, p.dark, 1234567, top.x + 80, cy2);
    // Inset by 8 on both sides: 290 - 16 = 274 wide, and 32 high.
    draw_action_row(pl, ImRect(top.x + 8, top.y + 100, top.x + width - 8, top.y + 132), p,
                    Icon::Folder, "Open folder", "Ctrl+Shift+O", p.control, 1.0f);
    // The limit leaves 14 free on either side of the text: 290 - 28 = 262.
    const LaidOutText elided =
        elide_middle("a_very_long_name_of_a_holiday_picture.jpeg",
                     {14.0f, FontFamily::Proportional}, p.text_weak, width - 28);
    paint_laid_out(pl, ImVec2(top.x + 14, top.y + 150), elided);
    // Sends the painting that follows to the background slot, so the card drawn last shows under
    // everything else. Being declared after `slots`, it is also destroyed before it.
    PanelShapeSlots::Fill fill(slots, PanelShapeSlots::Background);
    paint_panel_rect(pl, ImRect(top.x, top.y, top.x + width, top.y + height), 8.0f, p.card, 1.0f,
                     hairline);
  }
  // ImGui requires this call whatever BeginChild returned.
  ImGui::EndChild();

  heading(p, "Rounded rectangles");
  // `window` is still the column's window, and EndChild has moved its cursor below the panel.
  const ImVec2 r = window->DC.CursorPos;
  {
    UiContext& ui = UiContext::current();
    // A radius of 14 is half the height of 28, which makes a pill. The shapes are 80 wide and 12
    // apart, so they start at 0, 92 and 184 and end at 264.
    ui.add_paint_shape(list, paint_sdf_rect(ImRect(r.x, r.y, r.x + 80, r.y + 28), 14.0f, p.accent,
                                            0, kTransparent));
    ui.add_paint_shape(list, paint_sdf_rect(ImRect(r.x + 92, r.y, r.x + 172, r.y + 28), 0.0f,
                                            p.control, 2.0f, p.text_weak));
    ui.add_paint_shape(
        list, paint_sdf_rect(ImRect(r.x + 184, r.y, r.x + 264, r.y + 28), 8.0f, p.card, 2.0f,
                             premultiplied(p.accent.r, p.accent.g, p.accent.b, 128)));
  }
  ImGui::Dummy(ImVec2(264, 28));
}

}  // namespace

void draw_style_sheet(const Palette& palette, StyleSheetState& state) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // Position and size are set on every call, so the sheet follows a resized viewport.
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("style sheet", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Begin has already taken the square corners, so popping here keeps them from reaching windows
  // opened later.
  ImGui::PopStyleVar();
  ImGui::PushFont(UiContext::current().font(TextStyle::Body));
  // Kept at 1 or more because ImGui reads a child height of zero as the remaining space and a
  // negative one as a distance from the bottom.
  const float height = std::max(viewport->Size.y - 2 * kMargin, 1.0f);
  const auto column = [&](int index, const char* name, const auto& draw) {
    // Columns start at 16, 332 and 648. Setting the position outright puts them side by side,
    // where the previous child would leave the cursor below itself. With the right margin they
    // need 964 points.
    ImGui::SetCursorPos(ImVec2(kMargin + float(index) * (kMargin + kColumn), kMargin));
    ImGui::BeginChild(name, ImVec2(kColumn, height), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    draw();
    ImGui::EndChild();
  };
  column(0, "kit", [&] { column_kit(palette); });
  column(1, "widgets", [&] { column_widgets(palette, state); });
  column(2, "panels", [&] { column_panels(palette); });
  ImGui::PopFont();
  ImGui::End();
}

}  // namespace rk::ui
