/*
 * Paints panel surfaces: rounded shapes come from paint_sdf_rect and are added through the current
 * UiContext, while the divider goes directly to the draw list. Colours fade in two ways:
 * fade_colour looks the channels up again for the new alpha, and paint_panel_rect scales the
 * stored channels. PanelShapeSlots splits a draw list into three channels, so a shadow and
 * background filled in after the content still end up beneath it.
 */
#include "panel_paint.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "rk-ui/sdf_rect.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::ui {

namespace {

// One factor for all four channels keeps a premultiplied colour premultiplied: {100, 100, 100,
// 200} at 0.5 becomes {50, 50, 50, 100}.
Colour multiply_all(Colour c, float o) {
  const auto m = [o](std::uint8_t v) {
    return std::uint8_t(std::clamp(std::lround(float(v) * o), 0l, 255l));
  };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

constexpr Colour kChipFillDark = Colour{0, 0, 0, 130}, kChipFillLight = Colour{0, 0, 0, 210};

}  // namespace

Colour fade_colour(Colour colour, float opacity) {
  // A NaN or infinite opacity counts as 1. The test comes before the clamp because clamp would let
  // a NaN through.
  const float o = std::clamp(std::isfinite(opacity) ? opacity : 1.0f, 0.0f, 1.0f);
  const long alpha = std::clamp(std::lround(float(colour.a) * o), 0l, 255l);
  if (alpha == 0) return kTransparent;
  if (alpha == 255) return {colour.r, colour.g, colour.b, 255};
  const auto& lut = srgb_premul_lut();
  // The table holds 256 entries for each alpha, so alpha 128 starts at index 32768 and the channel
  // byte selects within that row.
  const std::size_t row = std::size_t(alpha) * 256;
  return {lut[row + colour.r], lut[row + colour.g], lut[row + colour.b], std::uint8_t(alpha)};
}

void paint_panel_rect(ImDrawList* list, const ImRect& rect, float radius, Colour fill,
                      float border_width, Colour border) {
  UiContext& ui = UiContext::current();
  const float opacity = ui.opacity();
  if (opacity < 1.0f) {
    fill = multiply_all(fill, opacity);
    border = multiply_all(border, opacity);
  }
  ui.add_paint_shape(list, paint_sdf_rect(rect, radius, fill, border_width, border));
}

void panel_divider(bool dark) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const float width = ImGui::GetContentRegionAvail().x;
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + 1.0f));
  ImGui::ItemSize(bb.GetSize());
  // ItemSize has already taken the space, so a clipped divider still moves the layout by the same
  // amount.
  if (!ImGui::ItemAdd(bb, 0)) return;
  const Colour line = dark ? premultiplied(255, 255, 255, 28) : Colour{0, 0, 0, 28};
  window->DrawList->AddRectFilled(bb.Min, bb.Max, line.packed());
}

std::pair<float, float> draw_count_badge(ImDrawList* list, bool dark, std::uint64_t count,
                                         float right_x, float centre_y) {
  UiContext& ui = UiContext::current();
  const std::string text = std::to_string(count);
  const FontId id{10.5f, FontFamily::Proportional};
  ImFont* font = ui.font(id);
  const ImVec2 size = text_size(font, id.size, text);
  // 6 points of padding on each side: a 14-point text gives a 26-point pill. The radius of 8 is
  // half the height, which makes the ends round.
  const float w = size.x + 12.0f;
  const ImRect pill(right_x - w, centre_y - 8.0f, right_x, centre_y + 8.0f);
  ui.add_paint_shape(
      list, paint_sdf_rect(pill, 8.0f, dark ? kChipFillDark : kChipFillLight, 0.0f, kTransparent));
  paint_text(list, font, id.size,
             ImVec2(pill.GetCenter().x - size.x / 2, text_top(centre_y, size.y)),
             dark ? Colour::hex(0xE4E4E4) : Colour::hex(0xFAFAFA), text);
  return {w, pill.Min.y};
}

PanelShapeSlots::PanelShapeSlots(ImDrawList* list) : list_(list) {
  // Channels merge in ascending order, so content has to be drawn in the last one, 2, to lie on
  // top.
  splitter_.Split(list_, 3);
  splitter_.SetCurrentChannel(list_, 2);
}

PanelShapeSlots::~PanelShapeSlots() { splitter_.Merge(list_); }

PanelShapeSlots::Fill::Fill(PanelShapeSlots& slots, Slot slot) : slots_(slots) {
  slots_.splitter_.SetCurrentChannel(slots_.list_, slot);
}

// Goes back to the content channel, not to the one that was current before, so Fill scopes are not
// to be nested.
PanelShapeSlots::Fill::~Fill() { slots_.splitter_.SetCurrentChannel(slots_.list_, 2); }

void request_fade_frame(float opacity) {
  if (opacity < 1.0f) UiContext::current().request_repaint_after(0.016);
}

}  // namespace rk::ui
