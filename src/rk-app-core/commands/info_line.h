#pragma once
// The info line: a one-line caption at the bottom of the window naming the displayed item: its
// file name (with or without its folder), its byte size or resolution, its format and a "Live"
// mark for Live Photos, the pieces joined by " · ". Which pieces appear follows four settings.
//
//   info_line_text(segments)      -> "Holiday/IMG_1.jpg · 4032×3024 · JPEG"
//   format_size(2'500)            -> "2 KB"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rk-app-core/engine/item_text.h"
#include "rk-app-core/settings/settings.h"

namespace rk::app {

inline constexpr std::string_view kInfoLineJoiner = " · ";

struct Viewport;

// The distance the HUD's info line and toasts keep from the window's edges: 1.5 % of the
// window's shorter side, at least 10 points, in pixels.
std::uint32_t hud_margin(Viewport window, float scale);

// "999 B", "2 KB", "1000 KB", "1 MB", "1.2 GB": decimal units, rounded to nearest with ties to
// even.
std::string format_size(std::uint64_t bytes);

// The info line's pieces for one item, each absent when it is not shown.
struct InfoLineSegments {
  std::optional<std::string> name;    // file part, folder, or "folder/file"
  std::optional<std::string> size;    // byte size, or width×height
  std::optional<std::string> format;  // the decoded format's label
  bool live = false;                  // "Live"
};

// The pieces for `info` under the info_show_* settings. `folder` names the folder holding the
// item's file (none for archive members and items without a file); it stands in for the folder
// part of a name without one.
InfoLineSegments info_line_segments(const ItemInfo& info, const std::optional<std::string>& folder,
                                    const Settings& settings, bool live);

// Every piece, joined; and the name and size alone.
std::string info_line_text(const InfoLineSegments& segments);
std::string info_line_base(const InfoLineSegments& segments);

// What the GUI overlay draws of the line.
struct InfoLineOverlay {
  std::string text;   // the name and size pieces
  std::string codec;  // the format's label when shown, else empty
  bool live = false;
  bool animated = false;
  bool operator==(const InfoLineOverlay&) const = default;
};

// The HUD's alpha of panels behind text: the opacity setting (percent, at most 100) of 255.
std::uint8_t hud_panel_alpha(std::uint8_t opacity_percent);

}  // namespace rk::app
