#pragma once
// The HUD components gallery: a contact sheet of what the HUD library draws (scan card, info
// pill, EXIF panel, keyboard help, folder trees, toasts, buttons, open screens, loading pies, a
// text panel) with a caption each, then a composite of several over a painted backdrop, drawn on
// the CPU alone. The mode writes the sheet twice: in the HUD colours as loaded (dark) at the
// given path, then in the light set beside it as "{stem}-light.png".
//
//   auto fonts = rk::hud::load_hud_fonts();
//   if (auto written = write_hud_gallery(*fonts, "hud-gallery.png"); !written) ...
//
// Main thread; keeps nothing between sheets.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rk-app/shots/sheet_image.h"
#include "rk-hud/folder_tree_picture.h"
#include "rk-hud/help_panel.h"
#include "rk-hud/hud_fonts.h"

namespace rk::app {

inline constexpr std::uint32_t kGallerySheetWidth = 1512;
inline constexpr std::uint32_t kGalleryCompositeWidth = 1400;
inline constexpr std::uint32_t kGalleryCompositeHeight = 720;

// A caption: the text alone on a transparent pill with 4 px padding; a 1 x 1 transparent
// picture when nothing can be drawn, so a caption never fails.
rk::hud::HudBitmap gallery_label(const rk::hud::HudFonts& fonts, const std::string& text,
                                 float size);

// The eleven rows of the mock folder tree ("Pictures" above the root, "Day 3 — Coast" current).
std::vector<rk::hud::TreeRow> gallery_tree_rows();

// The mock tree at 30 px in the panel fill, scrolled to its start; none when it cannot be drawn.
// hover_day_two lights the row at index 5.
std::optional<rk::hud::HudBitmap> gallery_tree_tile(const rk::hud::HudFonts& fonts,
                                                    std::uint32_t pad, std::int32_t max_height,
                                                    bool hover_day_two, bool trailing_counts);

// One whole sheet in the fonts' current colour set.
SheetImage build_hud_gallery(const rk::hud::HudFonts& fonts);

// Where the light sheet goes: "{stem}-light.png" beside `dark_path` ("hud-gallery-light.png"
// when the path has no stem or the stem is not valid text).
std::filesystem::path light_sheet_path(const std::filesystem::path& dark_path);

// The dark sheet to `path`, then the light one beside it; the first failure's text. The fonts'
// colour set is the light one afterwards.
std::expected<void, std::string> write_hud_gallery(rk::hud::HudFonts& fonts,
                                                   const std::filesystem::path& path);

// The mode: the system's HUD fonts, then both sheets.
std::expected<void, std::string> run_hud_gallery(const std::filesystem::path& path);

}  // namespace rk::app
