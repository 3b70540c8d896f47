/*
 * Draws sample HUD elements with fixed texts onto one picture and writes it as PNG twice, in the
 * palette the fonts arrive with and then in the light one. Small helpers each draw one element as
 * an optional bitmap; gallery_tiles pairs these with captions, and build_hud_gallery flows the
 * pairs into rows and puts a mock screen from gallery_composite underneath. The fonts object
 * carries the palette through all of it, so changing fonts.palette recolours the next sheet. An
 * element that could not be drawn is left out, while a failed write is returned as an error.
 */
#include "rk-app/shots/hud_gallery.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "rk-hud/gallery_cards.h"
#include "rk-hud/hud_button.h"
#include "rk-hud/info_panel.h"
#include "rk-hud/loading_pie.h"
#include "rk-hud/toast.h"
#include "rk-hud/toast_icons.h"
#include "rk-platform/product.h"
#include "rk-platform/utf8_text.h"
#include "rk-ui/icon.h"

namespace rk::app {

namespace {

using rk::hud::HudBitmap;
using rk::hud::HudFonts;
using rk::hud::pack_rgba;
using rk::hud::ToastIcon;

// The Cancel Scan buttons' mark: a bold X on a 448 x 512 view box.
constexpr std::string_view kCancelIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 448 512" width="448" height="512">)"
    R"(<path fill="currentColor" d="M80 144L112 112L224 224L336 112L368 144L256 256L368 368L336 )"
    R"(400L224 288L112 400L80 368L192 256Z"/></svg>)";

constexpr std::int64_t kMargin = 56;
constexpr std::int64_t kTileGap = 56;
constexpr std::int64_t kRowGap = 52;
constexpr std::int64_t kCaptionGap = 12;
// Compared with a tile's right edge, not its start: at x = 812 a tile 644 wide ends at 1456 and
// stays, and one 645 wide wraps.
constexpr std::int64_t kRowEnd = 1457;  // a tile reaching this x starts a new row

// One cell of the sheet: the caption goes on top and the element kCaptionGap below it, both
// starting at the same x.
struct Tile {
  HudBitmap caption;
  HudBitmap element;
};

// The lookup's result is dereferenced unchecked, so pass only icons that have an SVG.
std::string icon_text(ToastIcon icon) { return std::string(*rk::hud::toast_icon_svg(icon)); }

// Each pair is the label first and its keys second; the entries keep the order of the list.
rk::hud::HelpGroup help_group(std::string title,
                              std::initializer_list<std::pair<const char*, const char*>> rows) {
  rk::hud::HelpGroup group{std::move(title), {}};
  for (const auto& [label, keys] : rows) group.entries.push_back({label, keys});
  return group;
}

std::vector<rk::hud::HelpGroup> gallery_help_groups() {
  return {help_group("Browse", {{"Next image", "Space"},
                                {"Previous image", "\u232B"},
                                {"Random image", "Enter"},
                                {"Slideshow", "S"}}),
          help_group("View & Zoom", {{"Fit to screen", "8"},
                                     {"Zoom out / in", "- / ="},
                                     {"Pan", "\u2190 \u2191 \u2193 \u2192"},
                                     {"Rotate right / left", "R / \u21E7R"}}),
          help_group("Files & App", {{"Open file", "\u2318\u2009O"},
                                     {"Copy image", "\u2318\u2009C"},
                                     {"Move to Trash", "\u2318\u2009\u232B"},
                                     {"Settings", "\u2318\u2009,"},
                                     {"Quit", "\u2318\u2009Q"}})};
}

// Used for both the sheet's tile and the composite, which differ only in the path. Only the bitmap
// of the drawn card is kept, since a still picture needs nothing else from it.
std::optional<HudBitmap> scan_card(const HudFonts& fonts, std::string_view path) {
  const rk::hud::ScanCardText text{.title = "Scanning \u201CVacation 2024\u201D",
                                   .path = path,
                                   .status = "8,230 images found",
                                   .button_label = "Cancel Scan",
                                   .button_icon = kCancelIcon};
  auto card = rk::hud::draw_scan_card(fonts, text, 30, 640, fonts.palette.panel, false);
  if (!card) return std::nullopt;
  // A plain return would copy the member, pixels included; the move hands them over.
  return std::move(card->bitmap);
}

std::optional<HudBitmap> info_pill(const HudFonts& fonts) {
  return rk::hud::draw_toast(fonts, "DSC_0421.jpg \u00B7 6000\u00D74000 \u00B7 JPEG", 30, 14,
                             std::nullopt, fonts.palette.panel);
}

std::optional<HudBitmap> exif_panel(const HudFonts& fonts) {
  using rk::hud::InfoLine;
  using rk::hud::InfoPair;
  const std::vector<rk::hud::InfoRow> rows = {
      InfoLine{"DSC_0421.jpg", true},
      InfoLine{"/Photos/Vacation 2024/Day 3", false},
      InfoPair{"Camera", "SONY ILCE-7M4"},
      InfoPair{"Lens", "FE 24-70mm F2.8 GM II"},
      InfoPair{"Exposure", "1/500s \u00B7 f/4.0 \u00B7 ISO 200"},
      InfoPair{"Focal length", "53 mm"},
      InfoPair{"Dimensions", "6000 \u00D7 4000 \u00B7 14.2 MB"}};
  return rk::hud::draw_info_panel(fonts, rows, 30, 14, fonts.palette.panel);
}

// An empty text together with an icon gives the icon-only toasts of the gallery; without an icon
// the toast is text alone.
std::optional<HudBitmap> toast(const HudFonts& fonts, std::string_view text,
                               std::optional<ToastIcon> icon) {
  // Owns the SVG text that the string_view passed below points into, so it has to live until
  // draw_toast returns.
  const std::optional<std::string> svg = icon ? std::optional(icon_text(*icon)) : std::nullopt;
  return rk::hud::draw_toast(fonts, text, 40, 24,
                             svg ? std::optional<std::string_view>(*svg) : std::nullopt,
                             fonts.palette.panel);
}

std::optional<HudBitmap> button(const HudFonts& fonts, const rk::hud::ButtonSpec& spec, float size,
                                bool hovered) {
  return rk::hud::draw_button(fonts, spec, size, fonts.palette.panel, hovered);
}

rk::hud::ButtonSpec cancel_scan_button() {
  return {.label = "Cancel Scan", .icon = std::string(kCancelIcon)};
}

// The chips weight is what the Regular and Semibold tiles compare. Only the Open File button can
// be shown hovered; Open Folder stays at rest.
std::optional<HudBitmap> open_screen(const HudFonts& fonts, rk::hud::TextWeight chips,
                                     bool file_hovered) {
  const std::array<rk::hud::OpenScreenButton, 2> buttons = {
      rk::hud::OpenScreenButton{"Open File", "O", file_hovered},
      rk::hud::OpenScreenButton{"Open Folder", "\u21E7\u2009O", false}};
  auto drawn = rk::hud::draw_open_screen(fonts, buttons, 30, fonts.palette.panel, chips);
  if (!drawn) return std::nullopt;
  return std::move(drawn->bitmap);
}

// The pie follows the sheet: dark only in the colours as loaded.
bool dark_colours(const HudFonts& fonts) { return fonts.palette == rk::hud::HudPalette::dark(); }

// The order of the add calls is the order on the sheet, because the layout places the tiles one
// after another. Adding a tile here is enough: the rows and the sheet's height are worked out from
// the result.
std::vector<Tile> gallery_tiles(const HudFonts& fonts) {
  std::vector<Tile> tiles;
  // A missing element drops its caption too, so no label stands over an empty place and the next
  // tile moves up into the gap.
  const auto add = [&](const char* caption, std::optional<HudBitmap> element) {
    if (!element) return;
    tiles.push_back({gallery_label(fonts, caption, 24), std::move(*element)});
  };
  const std::string play(rk::ui::icon_svg(rk::ui::Icon::Play));
  // The pie takes a dark or light flag where the other elements take their panel colour from the
  // palette, so the flag is derived once from that palette.
  const bool dark = dark_colours(fonts);

  add("Scan status card", scan_card(fonts, "\u2026/Photos/Vacation 2024/Day 3 \u2014 Coast"));
  add("Info pill (i)", info_pill(fonts));
  add("EXIF panel (Shift+I)", exif_panel(fonts));
  add("Keyboard help (?)",
      rk::hud::draw_help_panel(fonts, gallery_help_groups(), 30, fonts.palette.panel, 720));
  add("Folder tree (Shift+F) \u2014 capsule counts",
      gallery_tree_tile(fonts, 14, 720, false, false));
  add("Folder tree \u2014 trailing counts", gallery_tree_tile(fonts, 14, 720, false, true));
  add("Folder tree \u2014 row hovered", gallery_tree_tile(fonts, 14, 720, true, false));
  // The same rows as the tiles before it, but with a height limit of 300 instead of 720.
  add("Folder tree \u2014 windowed", gallery_tree_tile(fonts, 14, 300, false, false));
  add("Toast \u2014 command + icon", toast(fonts, "Copied to clipboard", ToastIcon::Copied));
  add("Toast \u2014 status text", toast(fonts, "Recursive scan: on", std::nullopt));
  add("Toast \u2014 icon only (rotate)", toast(fonts, "", ToastIcon::RotatedRight));
  add("Toast \u2014 audio muted", toast(fonts, "", ToastIcon::Muted));
  add("Toast \u2014 audio on", toast(fonts, "", ToastIcon::SoundOn));
  add("Play hint (animation)",
      button(fonts, {.label = "Play", .icon = play, .hint = "P"}, 40, false));

  struct PlainButton {
    const char* label;
    std::optional<ToastIcon> icon;  // none: the cancel mark, or no icon for "OK"
    const char* caption;
  };
  const PlainButton plain[] = {
      {"Cancel Scan", std::nullopt, "Button \u2014 Cancel Scan"},
      {"Copy", ToastIcon::Copied, "Button \u2014 Copy"},
      {"Delete", ToastIcon::DeletedPermanently, "Button \u2014 Delete"},
      {"Save Rotation", ToastIcon::Saved, "Button \u2014 Save"},
      {"OK", std::nullopt, "Button \u2014 text only"},
  };
  for (const PlainButton& entry : plain) {
    rk::hud::ButtonSpec spec{.label = entry.label};
    if (entry.icon) {
      spec.icon = icon_text(*entry.icon);
    } else if (std::string_view(entry.label) == "Cancel Scan") {
      // The label text itself selects this mark, so renaming "Cancel Scan" in the table above
      // means changing the comparison as well, or the button loses its icon.
      spec.icon = std::string(kCancelIcon);
    }
    add(entry.caption, button(fonts, spec, 24.6f, false));
  }
  // Drawn with the same label, mark and size as the first button tile, so that the hovered one
  // after it differs in nothing but the hover.
  add("Button \u2014 rest", button(fonts, cancel_scan_button(), 24.6f, false));
  add("Button \u2014 hover (lit)", button(fonts, cancel_scan_button(), 24.6f, true));

  add("Open screen \u2014 shortcut Regular",
      open_screen(fonts, rk::hud::TextWeight::Regular, false));
  add("Open screen \u2014 shortcut Semibold",
      open_screen(fonts, rk::hud::TextWeight::Semibold, false));
  add("Open screen \u2014 Semibold, File hover",
      open_screen(fonts, rk::hud::TextWeight::Semibold, true));

  add("Loading pie \u2014 0%", rk::hud::draw_loading_pie(92, 0.0f, 0, dark));
  // The captions round the drawn fractions: 0.42 is labelled ~40% and 0.93 is labelled ~90%.
  add("Loading pie \u2014 ~40%", rk::hud::draw_loading_pie(92, 0.42f, 0, dark));
  add("Loading pie \u2014 ~90% (cap)", rk::hud::draw_loading_pie(92, 0.93f, 0, dark));
  const std::vector<std::string> lines = {"Press O to open a file", "or Shift+O to open a folder"};
  add("Centered text panel", rk::hud::draw_text_panel(fonts, lines, 40, 20, fonts.palette.panel));
  return tiles;
}

// Several elements where they sit over a picture, on a vertical sky-to-ground gradient.
SheetImage gallery_composite(const HudFonts& fonts) {
  constexpr std::int64_t W = kGalleryCompositeWidth, H = kGalleryCompositeHeight;
  SheetImage composite =
      gradient_backdrop(W, H, pack_rgba(134, 166, 207), pack_rgba(36, 43, 32), false);
  // The corner function receives the size of the drawn element, so an element can be pinned by its
  // right or bottom edge or centred without knowing its size beforehand. Missing elements are
  // skipped, and later ones blend over earlier ones where they meet.
  const auto place = [&](const std::optional<HudBitmap>& element, auto corner) {
    if (!element) return;
    const auto [x, y] = corner(std::int64_t{element->width}, std::int64_t{element->height});
    blend_tile(composite, *element, x, y);
  };
  using Corner = std::pair<std::int64_t, std::int64_t>;
  // Pinned by its lower right corner: a pill 300 wide and 50 high starts at x = 1364 - 300 = 1064
  // and y = 684 - 50 = 634.
  place(info_pill(fonts), [](std::int64_t w, std::int64_t h) { return Corner{1364 - w, 684 - h}; });
  place(scan_card(fonts, "\u2026/Day 3 \u2014 Coast"), [](std::int64_t w, std::int64_t) {
    return Corner{1364 - w, 36};
  });
  place(rk::hud::draw_loading_pie(92, 0.62f, 0, dark_colours(fonts)),
        [](std::int64_t w, std::int64_t) {
          return Corner{(W - w) / 2, 36};
        });
  place(gallery_tree_tile(fonts, 14, 648, false, false), [](std::int64_t, std::int64_t) {
    return Corner{36, 36};
  });
  place(toast(fonts, "Copied to clipboard", ToastIcon::Copied), [](std::int64_t w, std::int64_t h) {
    // Centred across, with the bottom edge held at 592 however tall the toast turns out.
    return Corner{(W - w) / 2, 592 - h};
  });
  return composite;
}

}  // namespace

// Draws the text as a toast with no icon and a background colour of 0. If that fails, the result
// is a transparent 1 x 1 bitmap, so callers can use its width and height in the layout without a
// check.
HudBitmap gallery_label(const HudFonts& fonts, const std::string& text, float size) {
  if (auto drawn = rk::hud::draw_toast(fonts, text, size, 4, std::nullopt, 0)) return *drawn;
  return HudBitmap::transparent(1, 1);
}

// Sample tree, listed from top to bottom with the depth giving the nesting. Rows without a count
// leave it empty, which is different from a count of zero. The position of a row matters, because
// gallery_tree_tile picks its hovered row by index.
std::vector<rk::hud::TreeRow> gallery_tree_rows() {
  struct Row {
    const char* name;
    std::uint32_t depth;
    std::optional<std::uint64_t> images;
    // The defaults let a plain row stop after its count; the flags are positional, so a new one
    // belongs at the end.
    bool open = false, current = false, placeholder = false, root = false;
  };
  const Row rows[] = {
      {"Pictures", 0, std::nullopt, false, false, false, true},
      {"Photos", 0, 8230, true},
      {"\u2026", 1, std::nullopt, false, false, true},
      {"Vacation 2024", 2, 1204, true},
      {"Day 1 \u2014 Arrival", 3, 86},
      {"Day 2 \u2014 Mountains", 3, 311},
      {"Day 3 \u2014 Coast", 3, 128, true, true},
      {"Drone", 4, 24},
      {"Underwater", 4, 17},
      {"Day 4 \u2014 Old Town", 3, 203},
      {"Day 5 \u2014 Departure", 3, 42},
  };
  std::vector<rk::hud::TreeRow> out;
  for (const Row& row : rows) {
    out.push_back({.count = row.images,
                   .label = row.name,
                   .depth = row.depth,
                   .expanded = row.open,
                   .current = row.current,
                   .ellipsis = row.placeholder,
                   .parent = row.root});
  }
  return out;
}

std::optional<HudBitmap> gallery_tree_tile(const HudFonts& fonts, std::uint32_t pad,
                                           std::int32_t max_height, bool hover_day_two,
                                           bool trailing_counts) {
  const std::vector<rk::hud::TreeRow> rows = gallery_tree_rows();
  rk::hud::FolderTreeStyle style{.size = 30,
                                 .pad = pad,
                                 .colour = fonts.palette.panel,
                                 .max_height = max_height,
                                 .scroll = 0,
                                 .hovered = std::nullopt,
                                 .trailing_counts = trailing_counts};
  // Index 5 counts from zero: Pictures, Photos, the ellipsis, Vacation 2024, Day 1, Day 2. A row
  // added above Day 2 in gallery_tree_rows shifts it, and this number has to follow.
  if (hover_day_two) style.hovered = rk::hud::TreeRowKey{rk::hud::TreeRowKind::Row, 5};
  auto drawn = rk::hud::draw_folder_tree(fonts, rows, style);
  if (!drawn) return std::nullopt;
  return std::move(drawn->bitmap);
}

// Works in two passes: the tiles are drawn and given places first, since the height of the sheet
// is known only after the last row, and then the backdrop is made and everything is blended onto
// it.
SheetImage build_hud_gallery(const HudFonts& fonts) {
  const HudBitmap title = gallery_label(
      fonts, fmt::format("{} \u2014 HUD overlay components", rk::platform::kProductName), 48);
  const HudBitmap components = gallery_label(fonts, "Components", 34);
  const HudBitmap composite_heading =
      gallery_label(fonts, "Real-layout composite (overlays over an image)", 34);
  const std::vector<Tile> tiles = gallery_tiles(fonts);

  // Tiles flow in rows; a tile that would reach the right margin starts the next row.
  struct Placed {
    std::int64_t x, y;
  };
  // Runs parallel to tiles: entry i is the top left corner of tile i, which the blending loop
  // relies on.
  std::vector<Placed> placed;
  // Leaves 20 pixels under the "Components" heading, which is blended at title.height + 108 and is
  // components.height tall.
  const std::int64_t first_y = std::int64_t{title.height} + components.height + 128;
  std::int64_t x = kMargin, y = first_y, row_height = 0;
  for (const Tile& tile : tiles) {
    // The wider of the two parts sets the cell, so a long caption over a small element does not
    // run into the next tile.
    const std::int64_t width = std::max(tile.caption.width, tile.element.width);
    // The first test keeps a tile that is too wide for any row from wrapping again at the left
    // margin, which would only add an empty row gap above it.
    if (x > kMargin && x + width >= kRowEnd) {
      x = kMargin;
      y += row_height + kRowGap;
      row_height = 0;
    }
    placed.push_back({x, y});
    // The tallest cell so far decides how far down the next row starts, so it is reset to 0 at
    // each wrap.
    row_height =
        std::max(row_height, std::int64_t{tile.caption.height} + tile.element.height + kCaptionGap);
    x += width + kTileGap;
  }
  // The last row never goes through the wrap branch, so its height is added here.
  const std::int64_t heading_y = y + row_height + kRowGap;
  const std::int64_t composite_y = heading_y + composite_heading.height + 20;
  // Of the 76 pixels, 20 are the gap between the heading and the composite, which leaves 56 below
  // it, the same as kMargin.
  const std::int64_t height = heading_y + composite_heading.height + kGalleryCompositeHeight + 76;

  SheetImage sheet = gradient_backdrop(kGallerySheetWidth, std::uint32_t(height),
                                       pack_rgba(216, 176, 112), pack_rgba(90, 143, 208), true);
  blend_tile(sheet, title, kMargin, kMargin);
  blend_tile(sheet, components, kMargin, std::int64_t{title.height} + 108);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    blend_tile(sheet, tiles[i].caption, placed[i].x, placed[i].y);
    blend_tile(sheet, tiles[i].element, placed[i].x,
               placed[i].y + tiles[i].caption.height + kCaptionGap);
  }
  blend_tile(sheet, composite_heading, kMargin, heading_y);

  // The composite goes in as it is, without blending.
  const SheetImage composite = gallery_composite(fonts);
  for (std::uint32_t row = 0; row < composite.height; ++row) {
    const std::int64_t sy = composite_y + row;
    // A row outside the sheet is skipped; a column past the right edge ends the row instead, since
    // the ones after it lie further out still.
    if (sy < 0 || sy >= std::int64_t{sheet.height}) continue;
    for (std::uint32_t column = 0; column < composite.width; ++column) {
      const std::int64_t sx = kMargin + column;
      if (sx >= std::int64_t{sheet.width}) break;
      // Four bytes per pixel, row after row. Widening to size_t before multiplying keeps the
      // offset from wrapping at 32 bits.
      std::copy_n(&composite.pixels[(std::size_t{row} * composite.width + column) * 4], 4,
                  &sheet.pixels[(std::size_t(sy) * sheet.width + std::size_t(sx)) * 4]);
    }
  }
  return sheet;
}

// Puts the light sheet next to the dark one: out/hud.png gives out/hud-light.png. The ending is
// .png whatever the given path had.
std::filesystem::path light_sheet_path(const std::filesystem::path& dark_path) {
  std::string stem = dark_path.stem().string();
  // A path without a file name, or with a stem that is not UTF-8, falls back to
  // hud-gallery-light.png in the same folder.
  if (stem.empty() || !rk::platform::is_valid_utf8(stem)) stem = "hud-gallery";
  return dark_path.parent_path() / fmt::format("{}-light.png", stem);
}

// The first sheet takes the palette that the fonts come with, so pass them as loaded to get the
// dark one. The caller's fonts are changed: after a successful first write they stay on the light
// palette.
std::expected<void, std::string> write_hud_gallery(HudFonts& fonts,
                                                   const std::filesystem::path& path) {
  // A failed first write returns before the palette changes, and no light sheet is attempted.
  if (auto written = write_sheet_png(build_hud_gallery(fonts), path); !written) return written;
  fonts.palette = rk::hud::HudPalette::light();
  return write_sheet_png(build_hud_gallery(fonts), light_sheet_path(path));
}

// Loads the fonts once for both sheets; without them nothing is drawn or written, and the caller
// gets the message below.
std::expected<void, std::string> run_hud_gallery(const std::filesystem::path& path) {
  auto fonts = rk::hud::load_hud_fonts();
  if (!fonts)
    return std::unexpected(std::string("no system UI font is available to render the HUD"));
  return write_hud_gallery(*fonts, path);
}

}  // namespace rk::app
