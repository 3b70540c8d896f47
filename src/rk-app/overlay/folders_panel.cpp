/*
 * Draws the folder list pass by pass from a ready-made model and keeps no state of its own between
 * passes. Each row first reserves its strip in the layout, then its icon, badge and label are
 * painted at computed positions, and invisible buttons are laid over the parts that can be
 * clicked. The badge is measured before the label because it decides where both the label and the
 * click area end. Clicks do not change the model; they append commands, which carry a row index or
 * an archive entry for the receiver to resolve.
 */
#include "rk-app/overlay/folders_panel.h"

#include <algorithm>

#include "rk-app/overlay/left_tabs.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-ui/auto_height_scroll.h"
#include "rk-ui/extra_widgets.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_resize.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

constexpr float kRowHeight = 25, kIcon = 15, kChevron = 16, kMinLabel = 10;
constexpr float kMinWidth = 212, kMaxWidth = 620;
constexpr ui::FontId kLabelFont{13, ui::FontFamily::Proportional};
constexpr ui::FontId kCurrentFont{13, ui::FontFamily::Semibold};

// A row across the available width that senses hover only.
ImRect tree_row_rect(int index) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect rect(at, ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y + kRowHeight));
  ImGui::ItemSize(rect.GetSize());
  ImGui::PushID(index);
  ImGui::ItemAdd(rect, ImGui::GetID("row"));
  ImGui::PopID();
  return rect;
}

// A clickable rectangle placed by hand inside a row; the layout is left where it was.
struct Hit {
  bool hovered = false, clicked = false;
};
// The id must be unique within the caller's ID scope, since rows reuse the same short names. An
// empty or negative rectangle answers "not hovered, not clicked": a wide badge on a deeply
// indented row can push the limit left of the start, and InvisibleButton does not accept a zero
// size.
Hit hit_rect(const ImRect& rect, const char* id) {
  if (rect.GetWidth() <= 0 || rect.GetHeight() <= 0) return {};
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Both values are put back after the button. Restoring the cursor alone would still let the
  // button count towards the content size and the next row's place.
  const ImVec2 cursor = window->DC.CursorPos, cursor_max = window->DC.CursorMaxPos;
  ImGui::SetCursorScreenPos(rect.Min);
  const bool pressed = ImGui::InvisibleButton(id, rect.GetSize());
  // IsItemHovered speaks of the last item submitted, so it has to be read right after the button.
  Hit hit{ImGui::IsItemHovered(), false};
  hit.clicked = ui::panel_click(rect, pressed, hit.hovered);
  window->DC.CursorPos = cursor;
  window->DC.CursorMaxPos = cursor_max;
  return hit;
}

ImRect icon_box(float x, float cy) { return ImRect(x, cy - kIcon / 2, x + kIcon, cy + kIcon / 2); }

// With a 15-point icon the inset is 3.3. The shaft runs from the lower right to the upper left,
// and two 5-point barbs leave the tip, one to the right and one downwards.
void paint_up_arrow(ImDrawList* list, const ImRect& box, ui::Colour colour) {
  const float i = 0.22f * kIcon;
  const ImVec2 from(box.Max.x - i, box.Max.y - i), tip(box.Min.x + i, box.Min.y + i);
  list->AddLine(from, tip, colour.packed(), 1.6f);
  list->AddLine(tip, ImVec2(tip.x + 5, tip.y), colour.packed(), 1.6f);
  list->AddLine(tip, ImVec2(tip.x, tip.y + 5), colour.packed(), 1.6f);
}

// Both shapes are the same triangle, 8.8 across and 6.6 deep, with the axes swapped: it points
// down when expanded and right when collapsed.
void paint_chevron(ImDrawList* list, ImVec2 c, bool expanded, ui::Colour colour) {
  if (expanded) {
    list->AddTriangleFilled(ImVec2(c.x - 4.4f, c.y - 2.64f), ImVec2(c.x + 4.4f, c.y - 2.64f),
                            ImVec2(c.x, c.y + 3.96f), colour.packed());
  } else {
    list->AddTriangleFilled(ImVec2(c.x - 2.64f, c.y - 4.4f), ImVec2(c.x + 3.96f, c.y),
                            ImVec2(c.x - 2.64f, c.y + 4.4f), colour.packed());
  }
}

// The count badge at the row's right end and the label's limit beside it.
float badge_and_limit(ImDrawList* list, bool dark, const std::optional<std::uint64_t>& count,
                      float right, float cy) {
  float limit = right - 10;
  if (count) {
    const float badge = ui::draw_count_badge(list, dark, *count, right - 10, cy).first;
    limit -= badge + 6;
  }
  return limit;
}

void paint_label(ImDrawList* list, std::string_view text, bool current, ui::Colour colour,
                 float x, float limit, float cy) {
  // The width never falls below 10, even when the limit lies left of x, so the text layout is not
  // given a zero or negative width.
  const ui::LaidOutText label = ui::panel_label(text, current ? kCurrentFont : kLabelFont, colour,
                                                std::max(limit - x, kMinLabel));
  ui::paint_laid_out(list, ImVec2(x, ui::text_top(cy, label.size.y)), label);
}

// The index goes in words[0] and the open kind in words[3]. The index means something only against
// the same list of rows that was drawn, so rows must not be filtered or reordered here.
ui::PanelCommand row_command(PanelKind kind, std::size_t index, std::uint8_t open_kind) {
  ui::PanelCommand command = panel_command(kind);
  command.words[0] = index;
  command.words[3] = open_kind;
  return command;
}

void draw_archive_rows(const std::vector<ArchiveFolderRow>& rows, const ui::Palette& palette,
                       ui::PanelCommands& commands) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ui::Colour grey = secondary_grey(palette.dark);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ArchiveFolderRow& row = rows[i];
    const ImRect rect = tree_row_rect(int(i));
    const float cy = rect.GetCenter().y;
    const float x = tree_row_indent(rect.Min.x, row.depth);
    // A message row is text alone, starting where an icon would be; the continue skips the icon,
    // badge and click area.
    if (row.message) {
      paint_label(list, row.label, false, grey, x, std::max(rect.Max.x - 10, x + kMinLabel), cy);
      continue;
    }
    const ImRect box = icon_box(x, cy);
    if (row.up) {
      paint_up_arrow(list, box, grey);
    } else {
      ui::paint_icon(list, box, row.current ? ui::Icon::FolderOpen : ui::Icon::Folder,
                     row.current ? palette.accent : palette.text_weak);
    }
    const float limit = badge_and_limit(list, palette.dark, row.count, rect.Max.x, cy);
    paint_label(list, row.label, row.current, palette.text, x + 21, limit, cy);
    if (row.clickable) {
      ImGui::PushID("arc_tree");
      // The ID comes from the entry and not from the position, so a press stays with its folder
      // when rows above it appear or vanish. The command carries the entry too, unlike the tree's
      // index.
      ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(row.entry)));
      const Hit hit = hit_rect(ImRect(x, rect.Min.y, limit, rect.Max.y), "open");
      ImGui::PopID();
      ImGui::PopID();
      if (hit.clicked) {
        ui::PanelCommand command = panel_command(PanelKind::OpenArchiveRow);
        command.words[0] = row.entry;
        commands.push_back(command);
      }
    }
  }
}

void draw_parent_row(const std::string& label, const ui::Palette& palette,
                     ui::PanelCommands& commands) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Index -1 keeps this row's ID apart from tree row 0, which is drawn in the same window.
  const ImRect rect = tree_row_rect(-1);
  const float cy = rect.GetCenter().y;
  paint_up_arrow(list, icon_box(rect.Min.x + 10, cy), secondary_grey(palette.dark));
  // The offsets match a row of depth 0 in the archive list: icon at 10, label 21 further on, which
  // is the 15 of the icon and a gap of 6.
  paint_label(list, label, false, palette.text, rect.Min.x + 31, rect.Max.x - 10, cy);
  if (hit_rect(rect, "tree_parent_row").clicked) {
    commands.push_back(panel_command(PanelKind::TreeToParent));
  }
}

// For a row starting at 24 with depth 3, x is 24 + 42 + 10 = 76: the chevron takes 76 to 92, the
// icon 96 to 111, and the label begins at 117. The toggle and open areas therefore do not overlap,
// and one click cannot send both commands.
void draw_tree_rows(const std::vector<rk::source::TreePanelRow>& rows, const ui::Palette& palette,
                    ui::PanelCommands& commands) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ui::Colour grey = secondary_grey(palette.dark);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const rk::source::TreePanelRow& row = rows[i];
    const std::string path = row.path.string();
    const ImRect rect = tree_row_rect(int(i));
    const float cy = rect.GetCenter().y;
    float x = tree_row_indent(rect.Min.x, row.depth);
    const ImRect chevron(x, cy - kChevron / 2, x + kChevron, cy + kChevron / 2);
    // Loading is tested before has_children, so a folder being listed has no toggle even if it is
    // known to have children. The spinner is 11 wide, hence the 5.5 that centres it in the
    // chevron's box.
    if (row.loading) {
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      const ImVec2 cursor = window->DC.CursorPos, cursor_max = window->DC.CursorMaxPos;
      ImGui::SetCursorScreenPos(ImVec2(chevron.GetCenter().x - 5.5f, cy - 5.5f));
      ImGui::PushID(path.c_str());
      ui::spinner(palette, 11);
      ImGui::PopID();
      window->DC.CursorPos = cursor;
      window->DC.CursorMaxPos = cursor_max;
    } else if (row.has_children) {
      ImGui::PushID("chev");
      ImGui::PushID(path.c_str());
      // The hit test comes before the painting because hover decides the chevron's colour.
      const Hit hit = hit_rect(chevron, "toggle");
      ImGui::PopID();
      ImGui::PopID();
      if (hit.hovered) ui::hover_tooltip(row.expanded ? "Collapse" : "Expand");
      paint_chevron(list, chevron.GetCenter(), row.expanded, hit.hovered ? palette.text : grey);
      if (hit.clicked) commands.push_back(row_command(PanelKind::ToggleTreeNode, i, row.open_kind));
    }
    // Added whether or not a chevron was drawn, so icons of one depth line up.
    x += 20;
    // The archive icon wins over the current and expanded states; a current archive is still told
    // apart by its accent colour.
    const ui::Icon icon = row.is_archive                      ? ui::Icon::ArchiveFile
                          : row.is_current || row.expanded    ? ui::Icon::FolderOpen
                                                              : ui::Icon::Folder;
    ui::paint_icon(list, icon_box(x, cy), icon, row.is_current ? palette.accent : palette.text_weak);
    const float limit = badge_and_limit(list, palette.dark, row.media_count, rect.Max.x, cy);
    paint_label(list, row.label, row.is_current, palette.text, x + 21, limit, cy);
    ImGui::PushID("tree_open");
    ImGui::PushID(path.c_str());
    const Hit open = hit_rect(ImRect(x, rect.Min.y, limit, rect.Max.y), "open");
    ImGui::PopID();
    ImGui::PopID();
    if (open.clicked) commands.push_back(row_command(PanelKind::OpenTreeRow, i, row.open_kind));
  }
}

}  // namespace

ImRect draw_folders_panel(const FolderPanelModel& model, float opacity, float width,
                          float max_height, const ui::Palette& palette,
                          ui::PanelCommands& commands) {
  ui::request_fade_frame(opacity);
  ui::OpacityScope fade(std::max(opacity, 0.0f));
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Zero spacing stacks header, divider and list without gaps; the rows push their own spacing
  // inside the list.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  bool close = false;
  if (model.tabs == 1) {
    const ui::HeaderRow header = ui::panel_header(palette);
    draw_left_tabs(palette, header.rect.Min.x, header.rect.Max.x, header.centre_y,
                   header.title_limit_x, LeftTab::Folders, commands);
    close = header.close_clicked;
  } else {
    close = ui::panel_title_header(palette, "Folders");
  }
  if (close) commands.push_back(panel_command(PanelKind::ToggleFolders));
  ui::panel_divider(palette.dark);
  ui::auto_height_scroll("rk_tree", max_height, 35, [&] {
    // The body's frame: 6 above and below the rows.
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 1));
    // Any archive row replaces the parent row and the tree together.
    if (!model.archive_rows.empty()) {
      draw_archive_rows(model.archive_rows, palette, commands);
    } else {
      if (model.parent_label) draw_parent_row(*model.parent_label, palette, commands);
      draw_tree_rows(model.tree_rows, palette, commands);
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 6));
  });
  ImGui::PopStyleVar();
  // The height is known only now, from where the cursor ended up, so the resize edge has to come
  // after the list.
  const ImRect panel(start, ImVec2(start.x + width, ImGui::GetCursorScreenPos().y));
  const ui::ResizeResult resize =
      ui::panel_resize_edge(palette, panel, width, false, kMinWidth, kMaxWidth);
  if (resize.changed) commands.push_back(width_command(PanelKind::SetLeftPanelWidth, resize.width));
  // Sent on every pass, resized or not, whereas the width command goes out only on a change.
  commands.push_back(strip_command(PanelKind::LeftPanelEdge,
                                   {resize.strip.Min.x, resize.strip.Min.y, resize.strip.Max.x,
                                    resize.strip.Max.y}));
  return panel;
}

}  // namespace rk::app
