#pragma once
// The HUD library's own versions of surfaces the running viewer draws with the UI kit, shown by
// the HUD component gallery: the folder-scan status card, the open screen's two stacked buttons
// and a panel of centred lines.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_button.h"
#include "rk-hud/hud_fonts.h"

namespace rk::hud {

struct ScanCardText {
  std::string_view title;
  std::string_view path;  // shortened from the start, keeping its end
  std::string_view status;
  std::string_view button_label;
  std::optional<std::string_view> button_icon;  // SVG text
};

struct CardWithButton {
  HudBitmap bitmap;
  HudRect button;
};

// Title, path, status and a button, centred on a card width pixels wide (at least 1). Nothing
// when the button cannot be measured.
std::optional<CardWithButton> draw_scan_card(const HudFonts& fonts, const ScanCardText& text,
                                             float size, std::uint32_t width, std::uint32_t colour,
                                             bool hovered);

struct OpenScreenButton {
  std::string label;
  std::optional<std::string> hint;
  bool hovered = false;
};

struct OpenScreenPicture {
  HudBitmap bitmap;
  std::array<HudRect, 2> buttons;
};

// Two stacked buttons of the larger one's width on their own backgrounds of colour. Nothing when
// either cannot be measured.
std::optional<OpenScreenPicture> draw_open_screen(const HudFonts& fonts,
                                                  const std::array<OpenScreenButton, 2>& buttons,
                                                  float size, std::uint32_t colour,
                                                  TextWeight hint_weight);

// Regular lines centred on one another. Nothing for no lines or without line metrics.
std::optional<HudBitmap> draw_text_panel(const HudFonts& fonts, std::span<const std::string> lines,
                                         float size, std::uint32_t pad, std::uint32_t colour);

}  // namespace rk::hud
