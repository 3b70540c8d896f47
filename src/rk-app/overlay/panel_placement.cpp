/*
 * Works out where the overlay's panels may stand, then opens and paints their windows. The
 * placement functions are plain arithmetic on the screen rectangle: the pill's overlap with a
 * panel's columns gives an allowance, which is taken off that panel's maximum height. The help's
 * columns have to be chosen before its allowance, which depends on them. `panel_window` takes the
 * anchor, width and height limit, runs the body, then fills the shadow and card slots it set up
 * beforehand. The state kept between frames is each window's content height, held in the
 * `UiContext` under a key made from its id.
 */
#include "rk-app/overlay/panel_placement.h"

#include <algorithm>
#include <cmath>

#include "rk-ui/panel_paint.h"
#include "rk-ui/sdf_rect.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

constexpr float kPillGap = 6.0f;

// The pill's right edge is widened here and each caller widens the column's right edge, so the gap
// counts on both sides. The comparisons are strict: a pill exactly 6 points away does not overlap.
bool overlaps(float column_min, float column_max, const PillRect& pill) {
  return column_min < pill.x + pill.w + kPillGap && pill.x < column_max;
}

float allowance(bool overlap, const PillRect& pill) { return overlap ? pill.h + kPanelMargin : 0; }

}  // namespace

float folders_allowance(const ImRect& screen, float folders_width,
                        const std::optional<PillRect>& pill) {
  if (!pill) return 0;
  const float left = screen.Min.x + kPanelMargin;
  return allowance(overlaps(left, left + folders_width + kPillGap, *pill), *pill);
}

float inspector_allowance(const ImRect& screen, float inspector_width,
                          const std::optional<PillRect>& pill) {
  if (!pill) return 0;
  const float right = screen.Max.x - kPanelMargin;
  return allowance(overlaps(right - inspector_width, right + kPillGap, *pill), *pill);
}

HelpSpan help_span(const ImRect& screen, std::optional<float> left_card_right,
                   std::optional<float> right_card_left) {
  const HelpSpan centred{(screen.Min.x + screen.Max.x - kHelpWidth) / 2, kHelpWidth};
  const float band_left = left_card_right.value_or(screen.Min.x) + kHelpClearance;
  const float band_right = right_card_left.value_or(screen.Max.x) - kHelpClearance;
  // A side without a card counts as clear, so with no cards the centred columns stay even on a
  // screen narrower than 520. With cards at 304 and 880 on a 1280 screen, the centred 380..900
  // passes 868, so the band 316..868 is used and the columns start at 332.
  const bool clear_left = !left_card_right || centred.left >= band_left;
  const bool clear_right = !right_card_left || centred.left + centred.width <= band_right;
  if (clear_left && clear_right) return centred;
  const float band = band_right - band_left;
  if (band < kHelpMinWidth) return centred;
  const float width = std::min(band, kHelpWidth);
  return {band_left + (band - width) / 2, width};
}

float help_allowance(const HelpSpan& span, const std::optional<PillRect>& pill) {
  if (!pill) return 0;
  return allowance(overlaps(span.left, span.left + span.width + kPillGap, *pill), *pill);
}

float side_panel_max_height(const ImRect& screen, float top_inset, float allowance) {
  return std::max(kSidePanelFloor, screen.GetHeight() - 2 * kPanelMargin - top_inset - allowance);
}

float help_max_height(const ImRect& screen, float allowance) {
  return std::max(kHelpFloor, screen.GetHeight() - 16.0f - allowance);
}

ImVec2 left_panel_offset(float top_inset) { return {kPanelMargin, top_inset + kPanelMargin}; }
ImVec2 right_panel_offset(float top_inset) { return {-kPanelMargin, top_inset + kPanelMargin}; }

ui::Colour panel_fill(bool dark, std::uint8_t panel_alpha) {
  const std::uint8_t grey = dark ? 0x33 : 0xF8;
  return ui::premultiplied(grey, grey, grey, panel_alpha);
}

ui::Colour panel_border(bool dark) {
  return dark ? ui::premultiplied(255, 255, 255, 28) : ui::premultiplied(0, 0, 0, 28);
}

// The colours are premultiplied, so all four channels fade together; lowering alpha alone would
// leave the others too strong for it. 28 at 0.5 gives 14.5, cut to 14.
ui::Colour scale_colour(ui::Colour c, float opacity) {
  const auto scale = [opacity](std::uint8_t v) {
    return std::uint8_t(std::trunc(std::clamp(float(v) * opacity + 0.5f, 0.0f, 255.0f)));
  };
  return {scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

void paint_soft_shadow(ImDrawList* list, const ImRect& rect, float radius, std::uint8_t alpha,
                       float blur) {
  // Nested rounded rectangles, the outermost first: each adds a share of the alpha, so the
  // covered alpha falls from `alpha` at the edge to nothing `blur` points out, over a little
  // inside the edge too (as a blur spreads both ways).
  constexpr int kLayers = 8;
  // The share below is raised to at least 1, so alpha 0 has to leave here or it would still paint.
  if (alpha == 0) return;
  for (int i = 0; i < kLayers; ++i) {
    const float t = float(kLayers - i) / kLayers;  // 1 outermost .. 1/kLayers innermost
    // With blur 18 the layers run from 13.5 points outside the rectangle to 2.25 inside it.
    const float grow = blur * (t - 0.25f);
    ImRect r = rect;
    r.Expand(grow);
    if (r.GetWidth() <= 0 || r.GetHeight() <= 0) continue;
    const float share = float(alpha) / kLayers;
    const auto a = std::uint8_t(std::clamp(std::lround(share), 1L, 255L));
    list->AddRectFilled(r.Min, r.Max, ui::Colour{0, 0, 0, a}.packed(),
                        std::max(radius + grow, 0.0f));
  }
}

std::optional<ImRect> panel_window(const PanelWindow& w, const std::function<ImRect()>& body) {
  // The window is as tall as its content was in the last frame, up to its maximum height (the
  // toolkit's own fitting would also keep it within the screen, below the panels' floors).
  ui::UiContext& ui = ui::UiContext::current();
  const ImGuiID height_key = ImHashStr(w.id, 0, ImHashStr("rk_panel_h"));
  const float* remembered = ui.data().get<float>(height_key);
  const float max_height = w.max_height.value_or(FLT_MAX);
  // With nothing stored yet the window opens 1 point high. The limit applies here and not to the
  // stored height, so a panel can grow again when its limit rises.
  const float height = std::min(remembered ? *remembered : 1.0f, max_height);
  ImGui::SetNextWindowPos(w.anchor, ImGuiCond_Always, w.pivot);
  // A size of 0 would switch the toolkit to its own fitting on that axis, hence at least 1.
  ImGui::SetNextWindowSize(ImVec2(w.width, std::max(height, 1.0f)), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, w.padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The toolkit's default minimum size would otherwise enlarge a very low window.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
      ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing;
  const bool open = ImGui::Begin(w.id, nullptr, kFlags);
  // `Begin` has read the three values by now; popping them here keeps them from windows the body
  // opens.
  ImGui::PopStyleVar(3);
  std::optional<ImRect> card;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (open && !window->Hidden) {
    ImDrawList* list = window->DrawList;
    ui::PanelShapeSlots slots(list);
    ImRect r = body();
    // Must be measured before the window's rectangle is added to `r`: the window's bottom plus the
    // padding would make the height grow on every pass and never shrink.
    const float content = r.Max.y - window->Pos.y + w.padding.y;
    // Differences up to half a point are ignored, so rounding does not keep asking for a discard.
    if (!remembered || std::abs(*remembered - content) > 0.5f) {
      ui.data().insert(height_key, content);
      ui.request_discard();
    }
    r.Add(window->Rect());
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // `false` replaces the window's own clip instead of narrowing it, since the shadow reaches
    // outside the window.
    list->PushClipRect(
        viewport->Pos,
        ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y), false);
    {
      ui::PanelShapeSlots::Fill fill(slots, ui::PanelShapeSlots::Shadow);
      ImRect shadow = r;
      shadow.Translate(ImVec2(0, 5));
      paint_soft_shadow(list, shadow, w.radius, std::uint8_t(std::lround(70.0f * w.opacity)), 18);
    }
    {
      ui::PanelShapeSlots::Fill fill(slots, ui::PanelShapeSlots::Background);
      // Opacity fades only the shadow and card here; the body has to fade its own content.
      ui.add_paint_shape(list, ui::paint_sdf_rect(r, w.radius, scale_colour(w.fill, w.opacity),
                                                  1.0f, scale_colour(w.border, w.opacity)));
    }
    list->PopClipRect();
    card = r;
  }
  // `End` is due whatever `Begin` answered, so nothing above may return early.
  ImGui::End();
  return card;
}

}  // namespace rk::app
