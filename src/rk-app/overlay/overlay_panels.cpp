/*
 * Lays the overlay's elements out against the main viewport's rectangle and draws those whose
 * block the frame carries. Control runs straight down, and the order carries data as well as
 * depth: a rectangle found early is an input later. The media pill's rectangle goes into the live
 * button and the height limits of the side panels and the help, and the side panels' card
 * rectangles bound the help's span. Bodies drawn through panel_window are callbacks that append
 * clicks to the same command list. Nothing is kept here between calls.
 */
#include "rk-app/overlay/overlay_panels.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "rk-app/overlay/door_card.h"
#include "rk-app/overlay/folders_panel.h"
#include "rk-app/overlay/help_panel.h"
#include "rk-app/overlay/inspector_panel.h"
#include "rk-app/overlay/media_pill.h"
#include "rk-app/overlay/open_screen.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-app/overlay/scan_pill.h"
#include "rk-ui/palette.h"

namespace rk::app {

namespace {

// ImGui gives a position and a size where ImRect wants two corners, so the far corner is Pos plus
// Size; adding Pos keeps this right for a viewport that does not start at the origin.
ImRect screen_rect() {
  const ImGuiViewport* v = ImGui::GetMainViewport();
  return {v->Pos, ImVec2(v->Pos.x + v->Size.x, v->Pos.y + v->Size.y)};
}

}  // namespace

void draw_overlay_panels(const OverlayFrame& frame, ui::PanelCommands& commands) {
  const ui::Palette palette = ui::palette(frame.dark);
  const ImRect screen = screen_rect();
  const ui::Colour fill = panel_fill(frame.dark, frame.panel_alpha);
  const ui::Colour border = panel_border(frame.dark);
  // The door card first: the pill and the live button lie over it.
  if (frame.door)
    draw_door_card(*frame.door, frame.top_inset, frame.panel_alpha, palette, commands);

  // Stays empty without a media pill; the live button and the height allowances below take that
  // empty value as it is.
  std::optional<PillRect> pill;
  if (frame.media_pill) {
    pill = place_media_pill(*frame.media_pill, screen);
    draw_media_pill(*frame.media_pill, *pill, palette, frame.panel_alpha, commands);
  }
  if (frame.live_button) {
    draw_live_button(*frame.live_button, pill, screen, palette, frame.panel_alpha, commands);
  }

  std::optional<ImRect> folders_card, inspector_card;
  if (frame.folders) {
    const float width = frame.folders_width;
    // Worked out before the window because the window and the body inside it must agree on one
    // limit.
    const float max_height =
        side_panel_max_height(screen, frame.top_inset, folders_allowance(screen, width, pill));
    const ImVec2 offset = left_panel_offset(frame.top_inset);
    PanelWindow window{.id = kFoldersId,
                       .anchor = ImVec2(screen.Min.x + offset.x, screen.Min.y + offset.y),
                       .width = width,
                       .max_height = max_height,
                       .fill = fill,
                       .border = border,
                       .opacity = frame.folders_alpha};
    folders_card = panel_window(window, [&] {
      return draw_folders_panel(*frame.folders, frame.folders_alpha, width, max_height, palette,
                                commands);
    });
  }

  if (frame.inspector) {
    const float max_height = side_panel_max_height(
        screen, frame.top_inset, inspector_allowance(screen, frame.inspector_width, pill));
    const ImVec2 offset = right_panel_offset(frame.top_inset);
    // The pivot (1, 0) puts the card's top right corner on the anchor, so the card extends
    // leftwards. With an offset.x of -24 on a 1200-point screen, a 360-point card would run from
    // 816 to 1176.
    PanelWindow window{.id = kInspectorId,
                       .anchor = ImVec2(screen.Max.x + offset.x, screen.Min.y + offset.y),
                       .pivot = ImVec2(1, 0),
                       .width = frame.inspector_width,
                       .max_height = max_height,
                       .fill = fill,
                       .border = border,
                       .opacity = frame.inspector_alpha};
    // inner_width is the card's width less 40: 360 leaves 320.
    const InspectorPanel panel{.model = *frame.inspector,
                               .opacity = frame.inspector_alpha,
                               .width = frame.inspector_width,
                               .inner_width = frame.inspector_width - 40,
                               .max_height = max_height};
    inspector_card = panel_window(window, [&] { return draw_inspector(panel, palette, commands); });
  }

  if (frame.scan) {
    const ScanPillMetrics metrics = scan_pill_metrics();
    // The extra 32 is the horizontal padding of 16 on both sides, which leaves the body exactly
    // metrics.width. The same metrics go to the body, so the two cannot disagree.
    PanelWindow window{.id = kScanPillId,
                       .anchor = ImVec2((screen.Min.x + screen.Max.x) / 2,
                                        screen.Min.y + frame.top_inset + kPanelMargin),
                       .pivot = ImVec2(0.5f, 0),
                       .width = metrics.width + 32,
                       .padding = ImVec2(16, 10),
                       .radius = 14,
                       .fill = fill,
                       .border = border};
    panel_window(window,
                 [&] { return draw_scan_pill_body(*frame.scan, metrics, palette, commands); });
  }

  if (frame.open_screen && !frame.help) {
    draw_open_screen(*frame.open_screen, palette, commands);
  } else if (frame.help) {
    // The side panels' card edges, which the help keeps clear of.
    std::optional<float> left_card_right, right_card_left;
    // A side panel that was not drawn leaves its edge empty, so the help's span is not bounded by
    // a card on that side.
    if (folders_card) left_card_right = folders_card->Max.x;
    if (inspector_card) right_card_left = inspector_card->Min.x;
    const HelpSpan span = help_span(screen, left_card_right, right_card_left);
    const float max_height = help_max_height(screen, help_allowance(span, pill));
    // The pivot (0, 0.5) hangs the card by the middle of its left edge, so it grows equally up and
    // down: on a 600-point screen a 220-point card runs from 190 to 410.
    PanelWindow window{.id = kHelpId,
                       .anchor = ImVec2(span.left, screen.GetCenter().y),
                       .pivot = ImVec2(0, 0.5f),
                       .width = span.width,
                       .max_height = max_height,
                       .fill = fill,
                       .border = border};
    panel_window(window, [&] {
      return draw_help_panel(*frame.help, span.width, max_height, palette, commands);
    });
  }
}

}  // namespace rk::app
