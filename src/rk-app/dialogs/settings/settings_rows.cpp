/*
 * Draws the rows, cards and controls of the settings pages in ImGui's immediate mode and reports
 * user edits through return values. Sizes come from what was drawn: `section` paints its card once
 * the body's height is known, and `card_row` places a side-by-side control by the size stored from
 * an earlier frame. The slider overloads all end in `slide`, which hands the widget a float and
 * snaps the result as a double, while the byte colour buttons convert to the three-float one.
 * Caller values are written only after a widget reports a change.
 */
#include "rk-app/dialogs/settings/settings_rows.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "rk-ui/extra_widgets.h"
#include "rk-ui/row_widgets.h"
#include "rk-ui/style.h"
#include "rk-ui/toggle_switch.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

constexpr float kCardMarginX = 16.0f, kCardMarginY = 12.0f, kCardRadius = 8.0f;
constexpr float kTitleGap = 8.0f;

// Narrows the current window's content region for a nested area: `left` points in from the left
// (an indent) and `right` points in from the right, so available widths, wrapping and right
// alignment all end at the inner edge. Restored when the scope ends.
class ContentInset {
 public:
  ContentInset(float left, float right) : left_(left), right_(right) {
    // Both rects move together because ImGui takes the right edge from one or the other, depending
    // on what asks for it. A `left` of 0 would not mean no indent: ImGui then uses the style's
    // default indent.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x -= right_;
    window->WorkRect.Max.x -= right_;
    ImGui::Indent(left_);
  }
  // Adds the same amounts back instead of restoring saved rects, so it has to run while the window
  // seen by the constructor is current again.
  ~ContentInset() {
    ImGui::Unindent(left_);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->ContentRegionRect.Max.x += right_;
    window->WorkRect.Max.x += right_;
  }
  // A copy would undo the same inset a second time.
  ContentInset(const ContentInset&) = delete;
  ContentInset& operator=(const ContentInset&) = delete;

 private:
  float left_, right_;
};

double snapped(double value, const SliderSpec& spec) {
  // Steps count from `min`, not from zero: with min 0.5 and step 0.25, 1.1 is 2.4 steps, rounds to
  // 2 and gives 1.0.
  if (spec.step > 0) value = spec.min + std::round((value - spec.min) / spec.step) * spec.step;
  // Drops binary noise, so three steps of 0.1 become 0.3 rather than 0.30000000000000004. The
  // decimals must be fine enough for the step: 0.25 kept to one decimal turns into 0.3.
  if (spec.decimals >= 0 && spec.decimals < 10) {
    const double scale = std::pow(10.0, spec.decimals);
    value = std::round(value * scale) / scale;
  }
  // Clamped last because rounding to a step can overshoot: over 0 to 10 with step 4, 10 rounds to
  // 12 and comes back to 10. Ordering the bounds first keeps std::clamp valid for a reversed
  // range.
  return std::clamp(value, std::min(spec.min, spec.max), std::max(spec.min, spec.max));
}

// The slider on a shown value; the result is the new value when the user moved it.
std::optional<double> slide(const rk::ui::Palette& palette, const char* id, double shown,
                            const SliderSpec& spec) {
  const double low = std::min(spec.min, spec.max), high = std::max(spec.min, spec.max);
  // True only for NaN, which std::clamp would pass through to the widget.
  if (!(shown == shown)) shown = low;
  // Only this local copy is clamped: a stored 150 in a range of 0 to 100 is drawn at 100, and the
  // caller keeps 150 until the slider moves.
  float value = float(std::clamp(shown, low, high));
  ImGui::PushID(id);
  ImGui::BeginGroup();
  // The filled part of the rail in the accent, for this slider alone.
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  const rk::ui::Colour selection = ui.style().selection_fill;
  rk::ui::Style style = ui.style();
  style.selection_fill = palette.accent;
  ui.set_kit_style(style);
  const std::string format = slider_format(spec);
  const bool changed = rk::ui::filled_slider(palette, "##slider", value, float(spec.min),
                                             float(spec.max), format.c_str(), 76.0f)
                           .changed;
  // Put back before the early return below, so that an unmoved slider does not leave the accent in
  // the style of the widgets after it.
  style.selection_fill = selection;
  ui.set_kit_style(std::move(style));
  ImGui::EndGroup();
  ImGui::PopID();
  if (!changed) return std::nullopt;
  return snapped(value, spec);
}

}  // namespace

// Builds a printf format, so one decimal and the suffix "%" give "%.1f%%". Negative decimals count
// as 0, and the suffix must not be null since the loop reads it straight away.
std::string slider_format(const SliderSpec& spec) {
  std::string suffix;
  for (const char* c = spec.suffix; *c; ++c) {
    suffix += *c == '%' ? std::string("%%") : std::string(1, *c);  // doubled for the formatter
  }
  return fmt::format("%.{}f{}", std::max(spec.decimals, 0), suffix);
}

float label_column_width(float available_width) {
  // At 430 points, where side by side begins, 430 - 290 is exactly 140, so the minimum only takes
  // hold at narrower widths.
  return std::max(available_width - kControlColumn, kMinLabelColumn);
}

bool row_is_stacked(float available_width) { return available_width < kStackedBelow; }

void section(const rk::ui::Palette& palette, std::string_view title,
             const std::function<void()>& body) {
  colour_text(title, {17.0f, rk::ui::FontFamily::Semibold}, palette.text);
  ImGui::Dummy(ImVec2(0, kTitleGap));

  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The body goes to channel 1 and the card, whose height is known only afterwards, to channel 0;
  // merging puts the card underneath. A draw list cannot be split again while split, so `body`
  // must not draw another section in the same window.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  // The layout adds the item spacing after this Dummy, so that is taken off first: with a spacing
  // of 4, 8 + 4 makes the 12-point margin.
  ImGui::Dummy(ImVec2(0, kCardMarginY - ImGui::GetStyle().ItemSpacing.y));
  {
    ContentInset inset(kCardMarginX, kCardMarginX);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(ImGui::GetStyle().ItemSpacing.x, kRowGap));
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
  }
  ImGui::EndGroup();
  // Reads the rectangle of the group just closed, so no other item may come between EndGroup and
  // this line.
  const float bottom = ImGui::GetItemRectMax().y + kCardMarginY;
  list->ChannelsSetCurrent(0);
  const ImVec2 bottom_right(top_left.x + width, bottom);
  list->AddRectFilled(top_left, bottom_right, palette.card.packed(), kCardRadius);
  list->AddRect(top_left, bottom_right, palette.wash.packed(), kCardRadius, 0, 1.0f);
  list->ChannelsMerge();
  // Moving the cursor does not by itself extend the window's content; the empty item submitted
  // there does, which makes the bottom margin count towards the scroll height.
  ImGui::SetCursorScreenPos(ImVec2(top_left.x, bottom));
  // The card ends here; what follows begins at its bottom edge.
  ImGui::Dummy(ImVec2(width, 0));
}

void card_row(const rk::ui::Palette& palette, std::string_view label, const char* hint,
              const std::function<void()>& control) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  const float row_min = ui.style().interact_size.y;
  const float available = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The label is the row's id scope, so two rows with the same label in one window would share ids
  // and stored control sizes. The test rig's `row_drawn` rebuilds these ids from the label and
  // "##control-w", so both must change together.
  ImGui::PushID(label.data(), label.data() + label.size());
  bool control_ran = false;
  // The kit paints the label rather than laying out a text: it joins the window's text log (what
  // copying the page's text gives) here, before its hint and control.
  if (GImGui->LogEnabled) ImGui::LogRenderedText(&start, label.data(), label.data() + label.size());

  if (row_is_stacked(available)) {
    ImGui::BeginGroup();
    // Without this the section's 14-point row spacing would also fall between label and control;
    // at zero, the 8-point Dummy is the whole gap.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    // Wrap positions are relative to the window, hence the subtraction of its screen position.
    ImGui::PushTextWrapPos(start.x + available - ImGui::GetWindowPos().x);
    ImGui::BeginGroup();
    rk::ui::row_label(palette, nullptr, label, hint);
    ImGui::EndGroup();
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8.0f));
    ImGui::BeginGroup();
    control();
    control_ran = true;
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::EndGroup();
  } else {
    const float label_width = label_column_width(available);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID width_key = ImGui::GetID("##control-w");
    const ImGuiID height_key = ImGui::GetID("##control-h");
    // On the first frame the width is 0, so the control starts at the right edge and is only
    // measured there. In a row 560 wide, a control 44 wide starts at 560 and in the next frame at
    // 516.
    const float control_w = storage->GetFloat(width_key, 0.0f);
    const float control_h = storage->GetFloat(height_key, row_min);

    ImGui::PushTextWrapPos(start.x + label_width - ImGui::GetWindowPos().x);
    ImGui::BeginGroup();
    rk::ui::row_label(palette, nullptr, label, hint);
    ImGui::EndGroup();
    ImGui::PopTextWrapPos();
    const float label_h = ImGui::GetItemRectSize().y;
    const float row_h = std::max({row_min, label_h, control_h});

    // The control region runs right to left from the card's inner edge, centred vertically on a
    // whole pixel: ImGui truncates the cursor below an item, so a control placed at a fraction
    // measures a height that depends on that fraction, and the next frame's centring on it never
    // settled (two heights in turn, a repaint every frame).
    const float right = start.x + available;
    // A control too wide for its column starts after the label and runs past the right edge
    // instead of covering the label: at 430 wide with a spacing of 8, one 300 wide starts at 148,
    // not 130.
    ImGui::SetCursorScreenPos(
        ImVec2(std::max(right - control_w, start.x + label_width + ImGui::GetStyle().ItemSpacing.x),
               std::round(start.y + (row_h - control_h) / 2)));
    ImGui::BeginGroup();
    control();
    control_ran = true;
    ImGui::EndGroup();
    const ImVec2 size = ImGui::GetItemRectSize();
    // The tolerance keeps tiny measuring differences from asking for another repaint every frame.
    if (std::abs(size.x - control_w) > 0.25f || std::abs(size.y - control_h) > 0.25f) {
      storage->SetFloat(width_key, size.x);
      storage->SetFloat(height_key, size.y);
      ui.request_repaint_after(0.0);  // laid out again with the control's new size
    }
    // Back at the row's start, one Dummy covers the whole row, so the next row begins below the
    // taller of label and control. It uses the height measured in this frame, not the stored one.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(available, std::max({row_min, label_h, size.y})));
  }
  ImGui::PopID();
  IM_ASSERT(control_ran && "card_row control closure always runs");
}

bool value_slider(const rk::ui::Palette& palette, const char* id, double& value,
                  const SliderSpec& spec) {
  const auto moved = slide(palette, id, value, spec);
  if (moved) value = *moved;
  return moved.has_value();
}

bool value_slider(const rk::ui::Palette& palette, const char* id, float& value,
                  const SliderSpec& spec) {
  const auto moved = slide(palette, id, value, spec);
  if (moved) value = float(*moved);
  return moved.has_value();
}

bool value_slider(const rk::ui::Palette& palette, const char* id, std::uint32_t& value,
                  const SliderSpec& spec) {
  // The caller's step and decimals are ignored, since only whole numbers can be stored. The
  // widget's float holds these exactly up to 16,777,216.
  SliderSpec whole = spec;
  whole.step = 1;
  whole.decimals = 0;
  const auto moved = slide(palette, id, double(value), whole);
  if (moved) value = std::uint32_t(std::max(*moved, 0.0));
  return moved.has_value();
}

bool value_slider(const rk::ui::Palette& palette, const char* id, std::uint8_t& value,
                  const SliderSpec& spec) {
  std::uint32_t wide = value;
  if (!value_slider(palette, id, wide, spec)) return false;
  // Capped before narrowing, as 300 would otherwise wrap to 44.
  value = std::uint8_t(std::min<std::uint32_t>(wide, 255));
  return true;
}

bool choice_combo(const rk::ui::Palette& palette, const char* id, std::size_t& index,
                  std::span<const char* const> entries, float width) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  // An index past the end shows an empty box with no entry selected, and stays as it is until the
  // user picks one.
  const char* shown = index < entries.size() ? entries[index] : "";
  bool changed = false;
  ImGui::SetNextItemWidth(width);
  ImGui::PushFont(ui.font(rk::ui::TextStyle::Body));
  ui.note_text(shown);
  if (ImGui::BeginCombo(id, shown)) {
    {
      // Ends before EndCombo: the list's window must close with the style it opened with.
      rk::ui::StyleScope popup_style(ui, rk::ui::build_style(palette.dark));
      for (std::size_t i = 0; i < entries.size(); ++i) {
        ui.note_text(entries[i]);
        // Picking the current entry again closes the list without counting as a change. The
        // entry's text is also its id, so entries should differ from each other.
        if (ImGui::Selectable(entries[i], i == index) && i != index) {
          index = i;
          changed = true;
        }
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PopFont();
  return changed;
}

bool colour_button(const char* id, std::array<float, 3>& fractions) {
  constexpr ImGuiColorEditFlags kFlags =
      ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoAlpha;
  std::array<float, 3> picked = fractions;
  // The picker works on a copy with NaN as 0 and the rest held to 0 to 1. Stored fractions outside
  // that range stay untouched until a pick, which then replaces all three.
  for (float& f : picked) f = f == f ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
  if (!ImGui::ColorEdit3(id, picked.data(), kFlags)) return false;
  fractions = picked;
  return true;
}

bool colour_button(const char* id, Rgb& colour) {
  std::array<float, 3> f = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f};
  if (!colour_button(id, f)) return false;
  for (int i = 0; i < 3; ++i) {
    // Rounds instead of truncating, so a channel the user did not touch returns to its own byte;
    // 0.5 gives 127.5 and is stored as 128.
    colour[i] = std::uint8_t(std::clamp(std::lround(f[i] * 255.0f), 0L, 255L));
  }
  return true;
}

bool colour_button(const char* id, Rgba& colour) {
  Rgb rgb = {colour[0], colour[1], colour[2]};
  if (!colour_button(id, rgb)) return false;
  colour = {rgb[0], rgb[1], rgb[2], colour[3]};
  return true;
}

bool switch_control(const rk::ui::Palette& palette, const char* id, bool& value) {
  return rk::ui::toggle_switch(palette, id, value).changed;
}

bool switch_row_control(const rk::ui::Palette& palette, const char* id, bool& value) {
  return rk::ui::toggle_row(palette, id, value).changed;
}

void colour_text(std::string_view text, rk::ui::FontId font, rk::ui::Colour colour) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  ImGui::PushFont(ui.font(font));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ui.note_text(text);
  // Drawn from a pointer range and not as a format string: the text needs no terminating null, and
  // a "%" in it prints as it stands.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

}  // namespace rk::app
