#pragma once
// The Thumbnails tab of the left panel: a floating card at the top left holding one cell per
// item of the current source (thumbnail or placeholder, a badge for videos, Live Photos and
// animations, the item's name), the current item highlighted. The list is virtual: only the rows
// in the scrolled viewport (plus one) are laid out, whatever the count. It shows the thumbnails
// the engine has already made and never decodes; each drawn (item, version) pair has one GUI
// texture, made on first draw and freed by the first pass that does not draw it.
//
//   ThumbnailsPass pass{...};                        // per pass, from the core
//   show_thumbnails_window(pass, state, commands);   // window, card, then the post-pass reports
//
// It talks back only through commands: a clicked cell, the visible range with its near band,
// user scrolling, a served scroll request, the width, the tab switch and closing. Lengths are
// points. Main thread, inside a GUI pass.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "rk-app/overlay/overlay_state.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

inline constexpr const char* kThumbsId = "rk_thumbs";

// The cell sizes of a left panel width: inner width max(width - 16, 80), content width inner -
// 14, a 3:2 image area, the row height and the pitch (6 between cells).
struct ThumbGeometry {
  float inner_width = 0, content_width = 0, thumb_height = 0, row_height = 0, pitch = 0;
};
ThumbGeometry thumb_geometry(float width);

// The list's height: count x pitch + 8 within the room below the header (max height - 35), at
// least 60.
float thumb_list_height(std::uint64_t count, float pitch, float max_height);
// The offset that puts row `item` in the middle of a list `list_height` tall (at least 0).
float centred_scroll_offset(std::uint64_t item, float pitch, float list_height);

// Rows first .. end - 1 are laid out for the viewport [top, bottom): floor(top / pitch) to
// ceil(bottom / pitch) + 1, moved back inside `rows` when the end passes it.
struct RowSpan {
  std::uint64_t first = 0, end = 0;
  bool operator==(const RowSpan&) const = default;
};
RowSpan virtual_row_span(float top, float bottom, float pitch, std::uint64_t rows);

// The rectangle a width x height thumbnail is painted into inside `area`, before it is turned
// clockwise by `turns` quarter turns about its centre: fitted to the area (its sides swapped for
// odd turns) keeping the aspect, centred.
ImRect fit_thumbnail(const ImRect& area, std::uint32_t width, std::uint32_t height,
                     std::uint8_t turns);
// The four corners of `rect` (top-left, top-right, bottom-right, bottom-left of the picture)
// after a clockwise turn by `turns` quarter turns about its centre.
std::array<ImVec2, 4> turned_corners(const ImRect& rect, std::uint8_t turns);

// One thumbnail as the engine holds it: straight-alpha sRGB RGBA8 rows, and its version (new for
// every stored thumbnail).
struct ThumbPixels {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  std::uint64_t version = 0;
};

enum class ThumbBadge : std::uint8_t { None, LivePhoto, Film };

// What the panel reads of the engine for its cells: only what is already known (no probing).
class ThumbItems {
 public:
  virtual ~ThumbItems() = default;
  virtual std::uint64_t count() const = 0;
  virtual std::string_view name(std::uint64_t item) const = 0;
  // The item is a file on disk whose name is an archive's.
  virtual bool is_archive_file(std::uint64_t item) const = 0;
  virtual std::optional<ThumbPixels> thumbnail(std::uint64_t item) const = 0;
  virtual std::uint8_t quarter_turns(std::uint64_t item) const = 0;
  // Its decode or its thumbnail failed.
  virtual bool failed(std::uint64_t item) const = 0;
  // A cached Live Photo companion or animation kind (videos are told by their names).
  virtual ThumbBadge cached_badge(std::uint64_t item) const = 0;
};

// The caption: the part of a name after its last "/" or "\".
std::string_view thumb_caption(std::string_view name);

// One pass of the panel.
struct ThumbnailsPass {
  const ThumbItems& items;
  bool dark = true;
  std::uint8_t panel_alpha = 255;
  float top_inset = 0;
  float width = 280;  // the left panel width
  // The scroll request taken from the strip for this pass: (item, sequence number).
  std::optional<std::pair<std::uint64_t, std::uint64_t>> scroll_request;
  std::optional<std::uint64_t> current;
};

// What the body reported in the pass.
struct ThumbnailsReport {
  std::optional<std::uint64_t> clicked;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;  // laid-out rows, inclusive
  std::set<std::pair<std::uint64_t, std::uint64_t>> drawn;       // (item, version)
};

// The window "rk_thumbs" at (24, top inset + 24) with the panel and its card, then, in order:
// ThumbsScrollDone for a served request, GoToItem for a click, ThumbsVisibleRange when the range
// changed, and the sweep of the textures not drawn.
ThumbnailsReport show_thumbnails_window(const ThumbnailsPass& pass, OverlayState& state,
                                        ui::PanelCommands& commands);

}  // namespace rk::app
