/*
 * Draws the thumbnail list of the left panel and reports what happened in it as commands.
 * show_thumbnails_window derives the cell geometry from the panel width and runs the body inside a
 * window; the body draws the header, the scrolling list and the resize edge, and the cells fill a
 * report with the click, the row range and the textures used. Only after the body is that report
 * turned into commands and used to free textures. The texture map, last scroll offset and last
 * range live in OverlayState, so they carry over from pass to pass.
 */
#include "rk-app/overlay/thumbnails_panel.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "rk-app/overlay/door_card.h"
#include "rk-app/overlay/left_tabs.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-source/media_kind.h"
#include "rk-ui/colour.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_resize.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

constexpr float kHeaderAndDivider = 35, kMinList = 60;
constexpr float kMinWidth = 212, kMaxWidth = 620;
constexpr ui::FontId kCaptionFont{11.5f, ui::FontFamily::Proportional};

using TextureKey = std::pair<std::uint64_t, std::uint64_t>;

// Only the text after the last dot counts, so "a.b.mp4" is looked up as "mp4"; a name without a
// dot is not a video.
bool has_video_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && rk::source::media_kind_from_ext(name.substr(dot + 1));
}

// The GUI texture of a thumbnail, made on first draw of its (item, version).
const ui::UiTexture& thumb_texture(OverlayState& state, std::uint64_t item,
                                   const ThumbPixels& thumb) {
  // The version is part of the key, so a replaced thumbnail gets a new texture instead of showing
  // the old picture.
  const TextureKey key{item, thumb.version};
  auto it = state.thumbnail_textures.find(key);
  if (it != state.thumbnail_textures.end()) return it->second;
  // The source pixels are a read-only view and premultiplying works in place, hence the copy. The
  // resize then cuts surplus bytes, so the buffer holds exactly width x height x 4.
  std::vector<std::uint8_t> pixels(thumb.pixels.begin(), thumb.pixels.end());
  pixels.resize(std::size_t(thumb.width) * thumb.height * 4);
  ui::premultiply_pixels(pixels);
  ui::UiTexture texture = ui::UiContext::current().textures().add(
      fmt::format("rk_thumb_{}_{}", item, thumb.version), thumb.width, thumb.height,
      std::move(pixels), {.linear_filter = true, .srgb = true});
  return state.thumbnail_textures.emplace(key, std::move(texture)).first->second;
}

struct CellColours {
  ui::Colour fill, border;
  float border_width;
};

CellColours cell_colours(const ui::Palette& palette, bool current, bool hovered) {
  // Premultiplied bytes as they stand: the grey is white at alpha 28.
  const ui::Colour hairline = palette.dark ? ui::Colour{93, 93, 93, 28} : ui::Colour{0, 0, 0, 28};
  // The current item is tested first, so hovering over it does not change its look.
  if (current) {
    return {scale_colour(palette.accent, 0.24f), scale_colour(palette.accent, 0.85f), 1.5f};
  }
  if (hovered) return {scale_colour(palette.text_weak, 0.12f), hairline, 1};
  return {palette.dark ? ui::Colour{47, 47, 47, 14} : ui::Colour{0, 0, 0, 10}, hairline, 1};
}

void paint_door_art(ImDrawList* list, const ImRect& area) {
  const std::optional<DoorArt> art = door_art_texture();
  if (!art) return;
  const ImRect fitted = fit_thumbnail(area, std::max(art->width, 1u), std::max(art->height, 1u), 0);
  list->AddImage(art->texture.id(), fitted.Min, fitted.Max);
}

void paint_placeholder(ImDrawList* list, const ImRect& area, bool failed, bool dark) {
  const ImVec2 c = area.GetCenter();
  ui::Colour tint = dark ? ui::Colour{67, 67, 67, 89} : ui::Colour{37, 37, 37, 89};
  // A failed item replaces the faint grey with an amber tint, while the icon stays the same.
  if (failed) tint = dark ? ui::Colour::hex(0xFFD23F) : ui::Colour::hex(0xF0A500);
  ui::paint_icon(list, ImRect(c.x - 13, c.y - 13, c.x + 13, c.y + 13), ui::Icon::Images, tint);
}

void paint_badge(ImDrawList* list, const ImRect& area, ui::Icon icon) {
  // With the centre 13 points in from the left and bottom edges and a radius of 10, the disc keeps
  // 3 points clear of both.
  const ImVec2 c(area.Min.x + 13, area.Max.y - 13);
  list->AddCircleFilled(c, 10, ui::Colour{0, 0, 0, 115}.packed(), 24);
  ui::paint_icon(list, ImRect(c.x - 5.5f, c.y - 5.5f, c.x + 5.5f, c.y + 5.5f), icon,
                 ui::Colour::hex(0xFFFFFF));
}

// Bundles references for one pass. They point at the caller's arguments and at locals of
// show_thumbnails_window, so it must not be kept beyond that call.
struct RowsInput {
  const ThumbnailsPass& pass;
  const ui::Palette& palette;
  const ThumbGeometry& g;
  OverlayState& state;
  ThumbnailsReport& report;
};

void draw_thumb_cell(const RowsInput& in, std::uint64_t r, float row_left, float row_top) {
  const ThumbGeometry& g = in.g;
  const ThumbItems& items = in.pass.items;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The cell is inset 8 points from the row's left edge, half of the 16 that thumb_geometry takes
  // off the panel width; the image area sits another 7 inside the cell.
  const ImRect cell(row_left + 8, row_top, row_left + 8 + g.inner_width, row_top + g.row_height);
  const ImRect area(cell.Min.x + 7, cell.Min.y + 7, cell.Min.x + 7 + g.content_width,
                    cell.Min.y + 7 + g.thumb_height);

  // All cells use the same button label, so the row number is pushed to give each its own ID.
  ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(r)));
  ImGui::SetCursorScreenPos(cell.Min);
  // The button comes before the painting because the cell's fill depends on whether it is hovered.
  const bool pressed = ImGui::InvisibleButton("thumbcell", cell.GetSize());
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  if (ui::panel_click(cell, pressed, hovered)) in.report.clicked = r;

  const bool is_current = in.pass.current == r;
  const CellColours colours = cell_colours(in.palette, is_current, hovered);
  ui::paint_panel_rect(list, cell, 8, colours.fill, colours.border_width, colours.border);

  const std::string_view name = items.name(r);
  const bool video = has_video_extension(name);
  // A video name rules out the archive test, and an archive gets the door art even when a
  // thumbnail is cached for it.
  if (!video && items.is_archive_file(r)) {
    paint_door_art(list, area);
  } else if (const std::optional<ThumbPixels> thumb = items.thumbnail(r)) {
    // Every texture painted has to be recorded here; otherwise the sweep at the end of the pass
    // would free it while the draw list still refers to it.
    in.report.drawn.emplace(r, thumb->version);
    const ui::UiTexture& texture = thumb_texture(in.state, r, *thumb);
    const std::uint8_t turns = items.quarter_turns(r) % 4;
    const ImRect fitted = fit_thumbnail(area, thumb->width, thumb->height, turns);
    if (turns == 0) {
      list->AddImage(texture.id(), fitted.Min, fitted.Max);
    } else {
      // The texture coordinates stay in picture order and only the corners move, which is what
      // turns the image.
      const auto p = turned_corners(fitted, turns);
      list->AddImageQuad(texture.id(), p[0], p[1], p[2], p[3], ImVec2(0, 0), ImVec2(1, 0),
                         ImVec2(1, 1), ImVec2(0, 1));
    }
  } else {
    paint_placeholder(list, area, items.failed(r), in.palette.dark);
  }

  // A video shows the play badge whatever the cached badge says.
  if (video) {
    paint_badge(list, area, ui::Icon::Play);
  } else if (const ThumbBadge badge = items.cached_badge(r); badge != ThumbBadge::None) {
    paint_badge(list, area, badge == ThumbBadge::LivePhoto ? ui::Icon::LivePhoto : ui::Icon::Film);
  }

  const ui::Colour ink = is_current ? in.palette.text : secondary_grey(in.palette.dark);
  // The caption is shortened to the image's width. Its centre lies 11.5 below the image area, half
  // of the 23 points left down to the cell's bottom edge.
  const ui::LaidOutText caption =
      ui::elide_middle(thumb_caption(name), kCaptionFont, ink, g.content_width);
  ui::paint_laid_out(list,
                     ImVec2(area.GetCenter().x - caption.size.x / 2,
                            ui::text_top(area.Max.y + 11.5f, caption.size.y)),
                     caption);
}

// The list: a scroll area G tall whose content is every row's pitch, with only the rows of the
// viewport laid out.
void draw_thumb_list(const RowsInput& in, float list_height, ui::PanelCommands& commands) {
  const ThumbGeometry& g = in.g;
  const std::uint64_t count = in.pass.items.count();
  // An empty source still gets the content height of one row, though no cell is drawn for it.
  const std::uint64_t rows = std::max<std::uint64_t>(count, 1);
  // The full height is declared up front because only a few rows are laid out; the scroll range
  // could not be worked out from those. This and the scroll position apply to the next window, so
  // both must precede BeginChild.
  ImGui::SetNextWindowContentSize(ImVec2(0, float(rows) * g.pitch));
  if (in.pass.scroll_request) {
    // The -1 leaves the horizontal scroll as it is.
    ImGui::SetNextWindowScroll(
        ImVec2(-1, centred_scroll_offset(in.pass.scroll_request->first, g.pitch, list_height)));
  }
  ImGui::BeginChild("thumb_list", ImVec2(in.pass.width, list_height), false,
                    ImGuiWindowFlags_NoBackground);
  ImGuiWindow* list_window = ImGui::GetCurrentWindow();
  const float offset = ImGui::GetScrollY();
  if (count > 0) {
    const RowSpan span = virtual_row_span(offset, offset + list_height, g.pitch, rows);
    const float row_left = list_window->DC.CursorStartPos.x;
    const float content_top = list_window->DC.CursorStartPos.y;
    for (std::uint64_t r = span.first; r < span.end; ++r) {
      draw_thumb_cell(in, r, row_left, content_top + float(r) * g.pitch);
    }
    // The span's end is exclusive and the reported range inclusive, hence the minus one.
    if (span.end > span.first) in.report.range = std::pair{span.first, span.end - 1};
    // The cells moved the cursor to wherever the last one was drawn; it goes back to the start
    // before the child ends.
    list_window->DC.CursorPos = list_window->DC.CursorStartPos;
  }
  ImGui::EndChild();
  // Reports scrolling only when the offset moved more than half a point since the previous pass. A
  // pass serving a scroll request is left out, and so is the first pass, which has nothing to
  // compare with.
  if (!in.pass.scroll_request && in.state.last_scroll_offset &&
      std::abs(*in.state.last_scroll_offset - offset) > 0.5f) {
    commands.push_back(panel_command(PanelKind::ThumbsScrolled));
  }
  // Stored in every pass, also after a served request, so that the requested jump is not taken for
  // user scrolling in the next one.
  in.state.last_scroll_offset = offset;
}

ImRect draw_thumbnails_panel(const RowsInput& in, ui::PanelCommands& commands) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float max_height = std::max(viewport->Size.y - 48 - in.pass.top_inset, 200.0f);
  // Removes the gaps between header, divider and list, so their heights add up without extra
  // spacing.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const ui::HeaderRow header = ui::panel_header(in.palette);
  draw_left_tabs(in.palette, header.rect.Min.x, header.rect.Max.x, header.centre_y,
                 header.title_limit_x, LeftTab::Thumbnails, commands);
  if (header.close_clicked) commands.push_back(panel_command(PanelKind::CloseThumbnails));
  ui::panel_divider(in.palette.dark);
  // The limit already excludes 48 points of margin and the top inset: a viewport 800 high with no
  // inset gives 752, of which the list may take 717.
  const float list_height = thumb_list_height(in.pass.items.count(), in.g.pitch, max_height);
  draw_thumb_list(in, list_height, commands);
  ImGui::PopStyleVar();
  // The bottom edge comes from the cursor after the list, so the resize edge can only be placed
  // once everything above it is laid out.
  const ImRect panel(start, ImVec2(start.x + in.pass.width, ImGui::GetCursorScreenPos().y));
  const ui::ResizeResult resize =
      ui::panel_resize_edge(in.palette, panel, in.pass.width, false, kMinWidth, kMaxWidth);
  if (resize.changed) commands.push_back(width_command(PanelKind::SetLeftPanelWidth, resize.width));
  // The edge strip is reported in every pass, whereas the width is sent only when it changed.
  commands.push_back(strip_command(
      PanelKind::LeftPanelEdge,
      {resize.strip.Min.x, resize.strip.Min.y, resize.strip.Max.x, resize.strip.Max.y}));
  return panel;
}

}  // namespace

// For a width of 280 the inner width is 264, the content 250, the image height 500 / 3 rounded to
// 167, the row 197 and the pitch 203.
ThumbGeometry thumb_geometry(float width) {
  ThumbGeometry g;
  g.inner_width = std::max(width - 16, 80.0f);
  g.content_width = g.inner_width - 14;
  g.thumb_height = std::round(2 * g.content_width / 3);  // halves away from zero
  // 7 is the padding above the image; 15 and 8 make up the 23 points below it that hold the
  // caption.
  g.row_height = g.thumb_height + 7 + 15 + 8;
  g.pitch = g.row_height + 6;
  return g;
}

float thumb_list_height(std::uint64_t count, float pitch, float max_height) {
  // With a pitch of 203 and a maximum of 752, three items give 617, ten are cut from 2038 to 717,
  // and none gives the minimum of 60. The minimum is applied last, so it wins even over a smaller
  // maximum.
  return std::max(std::min(float(count) * pitch + 8, max_height - kHeaderAndDivider), kMinList);
}

float centred_scroll_offset(std::uint64_t item, float pitch, float list_height) {
  // Item 10 at pitch 203 in a list 600 tall gives 101.5 + 2030 - 300 = 1831.5. Item 0 would be
  // negative and becomes 0. There is no upper limit here, as the item count is not known.
  return std::max(0.0f, pitch / 2 + float(item) * pitch - list_height / 2);
}

// The pitch must be above zero. For a viewport from 500 to 1100 at pitch 203, first is 2 and end
// is 6 + 1 = 7, so rows 2 to 6 are laid out.
RowSpan virtual_row_span(float top, float bottom, float pitch, std::uint64_t rows) {
  const auto first = std::uint64_t(std::max(std::floor(top / pitch), 0.0f));
  std::uint64_t end = std::uint64_t(std::max(std::ceil(bottom / pitch), 0.0f)) + 1;
  if (end <= rows) return {first, end};
  // The whole span moves back by the overshoot, so it keeps its length where it can: 2 to 7 with
  // only 6 rows becomes 1 to 6, and with 3 rows it becomes 0 to 3.
  const std::uint64_t back = end - rows;
  return {first > back ? first - back : 0, rows};
}

ImRect fit_thumbnail(const ImRect& area, std::uint32_t width, std::uint32_t height,
                     std::uint8_t turns) {
  float bw = area.GetWidth(), bh = area.GetHeight();
  // An odd turn exchanges the picture's sides after fitting, so it is fitted to the area with its
  // sides exchanged.
  if (turns % 2 == 1) std::swap(bw, bh);
  const float aspect = float(std::max(width, 1u)) / float(std::max(height, 1u));
  // In an area of 250 x 167 a 400 x 300 picture would need a height of 187.5 at full width, so the
  // height limits it to about 222.7 x 167. With one turn it becomes 167 x 125.25, which covers
  // 125.25 x 167 once turned.
  const ImVec2 size = bw / aspect <= bh ? ImVec2(bw, bw / aspect) : ImVec2(bh * aspect, bh);
  const ImVec2 c = area.GetCenter();
  return ImRect(c.x - size.x / 2, c.y - size.y / 2, c.x + size.x / 2, c.y + size.y / 2);
}

std::array<ImVec2, 4> turned_corners(const ImRect& rect, std::uint8_t turns) {
  const ImVec2 c = rect.GetCenter();
  std::array<ImVec2, 4> p{rect.Min, ImVec2(rect.Max.x, rect.Min.y), rect.Max,
                          ImVec2(rect.Min.x, rect.Max.y)};
  // Each turn maps an offset (dx, dy) from the centre to (-dy, dx): the top-left corner at (-2,
  // -1) goes to (1, -2), the top right of the turned rectangle.
  for (ImVec2& corner : p) {
    float dx = corner.x - c.x, dy = corner.y - c.y;
    for (std::uint8_t i = 0; i < turns % 4; ++i) {
      // A clockwise quarter turn on a screen whose y grows downwards.
      const float x = -dy;
      dy = dx;
      dx = x;
    }
    corner = ImVec2(c.x + dx, c.y + dy);
  }
  return p;
}

std::string_view thumb_caption(std::string_view name) {
  const auto cut = name.find_last_of("/\\");
  // Both separators count, so "a/b\c.jpg" gives "c.jpg"; a name ending in a separator gives an
  // empty caption.
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

ThumbnailsReport show_thumbnails_window(const ThumbnailsPass& pass, OverlayState& state,
                                        ui::PanelCommands& commands) {
  const ui::Palette palette = ui::palette(pass.dark);
  const ThumbGeometry g = thumb_geometry(pass.width);
  ThumbnailsReport report;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 offset = left_panel_offset(pass.top_inset);
  const float max_height = std::max(viewport->Size.y - 48 - pass.top_inset, 200.0f);
  const RowsInput in{pass, palette, g, state, report};
  PanelWindow window{.id = kThumbsId,
                     .anchor = ImVec2(viewport->Pos.x + offset.x, viewport->Pos.y + offset.y),
                     .pivot = ImVec2(0, 0),
                     .width = pass.width,
                     .max_height = max_height,
                     .fill = panel_fill(pass.dark, pass.panel_alpha),
                     .border = panel_border(pass.dark)};
  // The body must have run by the time this returns, because everything below reads the report it
  // fills.
  panel_window(window, [&] { return draw_thumbnails_panel(in, commands); });

  if (pass.scroll_request) {
    ui::PanelCommand done = panel_command(PanelKind::ThumbsScrollDone);
    // The command carries the request's sequence number, not its item.
    done.words[0] = pass.scroll_request->second;
    commands.push_back(done);
  }
  if (report.clicked) {
    ui::PanelCommand go = panel_command(PanelKind::GoToItem);
    go.words[0] = *report.clicked;
    commands.push_back(go);
  }
  if (report.range) {
    append_visible_range(report.range->first, report.range->second, pass.items.count(),
                         state.last_range, commands);
  }
  // Runs last, once the report is complete. Cells that scrolled out of the laid-out rows and
  // replaced versions lose their textures here; a cell that comes back gets a new one from its
  // cached pixels.
  std::erase_if(state.thumbnail_textures,
                [&](const auto& entry) { return !report.drawn.contains(entry.first); });
  return report;
}

}  // namespace rk::app
