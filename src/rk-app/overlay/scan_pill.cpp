/*
 * Draws the pill shown while a folder scan runs and turns a press on Cancel into a command. The
 * metrics come first: scan_pill_metrics measures the rows and the Cancel label with the current UI
 * fonts, and draw_scan_pill_body places everything from those numbers, so both have to run under
 * the same font setup. The body keeps no state between passes: the arc's angle comes from the
 * clock, and the texts are built from the scan on each pass.
 */
#include "rk-app/overlay/scan_pill.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-hud/format_thousands.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::app {

namespace {

constexpr ui::FontId kTitleFont{13.5f, ui::FontFamily::Semibold};
constexpr ui::FontId kStatusFont{13.0f, ui::FontFamily::Proportional};
constexpr ui::FontId kDetailFont{11.5f, ui::FontFamily::Proportional};
constexpr ui::FontId kButtonFont{13.0f, ui::FontFamily::Proportional};
constexpr float kArcSweep = 4.5238938f;  // 72 % of the circle
constexpr int kArcSegments = 20;

ui::Colour lighten(ui::Colour c, float amount) {
  const auto up = [amount](std::uint8_t v) {
    return std::uint8_t(std::clamp(std::lround(v + (255 - v) * amount), 0L, 255L));
  };
  return {up(c.r), up(c.g), up(c.b), 255};
}

float row_height(ui::FontId font) {
  return ui::text_size(ui::UiContext::current().font(font), font.size, "").y;
}

}  // namespace

std::string scan_pill_title(const ScanPill& scan) {
  return fmt::format("Scanning {}", scan.folder);
}

std::string scan_pill_status(const ScanPill& scan) {
  if (scan.found == 0) return "Searching\xE2\x80\xA6";
  return fmt::format("{} found", rk::hud::format_thousands(scan.found));
}

ScanPillMetrics scan_pill_metrics() {
  ScanPillMetrics m;
  m.row1 = row_height({13.5f, ui::FontFamily::Proportional});
  m.row2 = row_height(kDetailFont);
  m.block = m.row1 + 2 + m.row2;
  // 16 is the busy arc's diameter, so the arc fits even when the text rows are shorter.
  m.height = std::max(16.0f, m.block);
  m.cancel_width = ui::panel_label("Cancel", kButtonFont, ui::kWhite).size.x;
  // 353 is the text column's offset of 28 plus Cancel's offset of 325 from that column, so the
  // label ends exactly at the content's right edge.
  m.width = m.cancel_width + 353;
  return m;
}

ImRect draw_scan_pill_body(const ScanPill& scan, const ScanPillMetrics& m,
                           const ui::Palette& palette, ui::PanelCommands& commands) {
  ui::UiContext& ui = ui::UiContext::current();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect r(at, ImVec2(at.x + m.width, at.y + m.height));
  // The body paints at absolute positions, so the layout learns the pill's size only from this
  // call.
  ImGui::ItemSize(r.GetSize());
  ImGui::ItemAdd(r, ImGui::GetID("scan_pill"));
  const float left = r.Min.x, cy = r.GetCenter().y, x0 = left + 28;
  const ui::Colour secondary = secondary_grey(palette.dark);

  // The busy arc, brightest at its head, turning 3.2 radians a second.
  const float theta = float(std::fmod(ui.time() * 3.2, 2 * M_PI));
  const ImVec2 centre(left + 8, cy);
  const auto point = [&](float angle) {
    return ImVec2(centre.x + 8 * std::cos(angle), centre.y + 8 * std::sin(angle));
  };
  // Segments run backwards from the head at theta, their alpha falling from 255 at i = 0 through
  // 128 at i = 10 to 13 at i = 19.
  for (int i = 0; i < kArcSegments; ++i) {
    const float a0 = theta - float(i) / kArcSegments * kArcSweep;
    const float a1 = theta - float(i + 1) / kArcSegments * kArcSweep;
    const auto alpha = std::uint8_t(std::lround((1.0 - double(i) / kArcSegments) * 255));
    const ui::Colour c =
        alpha == 255 ? secondary : ui::premultiplied(secondary.r, secondary.g, secondary.b, alpha);
    list->AddLine(point(a0), point(a1), c.packed(), 2.0f);
  }
  // Asks for another pass in about a thirtieth of a second, since the arc has to turn without any
  // input.
  ui.request_repaint_after(0.033);

  // The two text rows.
  const float top = cy - m.block / 2;
  const float c1 = top + m.row1 / 2, c2 = top + m.row1 + 2 + m.row2 / 2;
  // The status is laid out before the title because its width decides how much room the title
  // gets.
  const ui::LaidOutText status = ui::panel_label(scan_pill_status(scan), kStatusFont, secondary);
  ui::paint_laid_out(list, ImVec2(x0 + 300 - status.size.x, ui::text_top(c1, status.size.y)),
                     status);
  // The title gets what the status leaves of 300 points, less a gap of 8: a status 70 wide leaves
  // 222. The floor of 24 keeps the width positive beside a very long status.
  const ui::LaidOutText title = ui::panel_label(scan_pill_title(scan), kTitleFont, palette.text,
                                                std::max(300 - status.size.x - 8, 24.0f));
  ui::paint_laid_out(list, ImVec2(x0, ui::text_top(c1, title.size.y)), title);
  // Without a sub-folder the second row stays blank, but its height is still part of the metrics,
  // so the pill does not change size.
  if (!scan.status.empty()) {
    const ui::LaidOutText detail = ui::panel_label(scan.status, kDetailFont, secondary, 300);
    ui::paint_laid_out(list, ImVec2(x0, ui::text_top(c2, detail.size.y)), detail);
  }

  // The divider spans the pill's inner margins too.
  const ui::Colour divider =
      palette.dark ? ui::Colour::from_packed(0x1C5D5D5D) : ui::Colour::from_packed(0x1C000000);
  list->AddRectFilled(ImVec2(x0 + 312, r.Min.y - 10), ImVec2(x0 + 313, r.Max.y + 10),
                      divider.packed());

  // Cancel.
  const float xc = x0 + 325;
  // The hit area takes the full content height, not just the label's.
  const ImRect hit(ImVec2(xc, r.Min.y), ImVec2(xc + m.cancel_width, r.Min.y + m.height));
  ImGui::SetCursorScreenPos(hit.Min);
  const bool pressed = ImGui::InvisibleButton("scan_cancel", hit.GetSize());
  // Hover must be read right after the button, while it is still the last item, and before the
  // label is laid out in its colour.
  const bool hovered = ImGui::IsItemHovered();
  const ui::Colour label_colour = hovered ? lighten(palette.accent, 0.18f) : palette.accent;
  const ui::LaidOutText cancel = ui::panel_label("Cancel", kButtonFont, label_colour);
  ui::paint_laid_out(list, ImVec2(xc, cy - cancel.size.y / 2), cancel);
  if (ui::panel_click(hit, pressed, hovered)) {
    commands.push_back(panel_command(PanelKind::CancelScan));
  }
  return r;
}

}  // namespace rk::app
