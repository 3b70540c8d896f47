/*
 * Splits a shortcut label into parts, measures them and paints them as a row of key chips that
 * ends at a given right edge. Measuring and painting share the same split and the same width per
 * part, so a caller can reserve space with the width functions and the drawing fills exactly that.
 * Action rows place an icon and a label from the left and hand the right end to the chips.
 */
#include "shortcut_chips.h"

#include "rk-platform/utf8_text.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"

namespace rk::ui {

namespace {

constexpr FontId kChipFont{12.0f, FontFamily::Proportional};
constexpr float kGap = 5.0f;
constexpr std::string_view kModifierSymbols[] = {"\xE2\x87\xA7", "\xE2\x8C\x83", "\xE2\x8C\x98",
                                                 "\xE2\x8C\xA5"};  // ⇧ ⌃ ⌘ ⌥

// A "+" anywhere is enough, so "Ctrl + C" stays one chip with its blanks instead of becoming
// three.
bool is_chord(std::string_view piece) {
  if (piece.find('+') != std::string_view::npos) return true;
  for (std::string_view symbol : kModifierSymbols) {
    if (piece.find(symbol) != std::string_view::npos) return true;
  }
  return false;
}

// Black's channels are zero at any alpha, so the white alone needs premultiplying.
Colour hairline(bool dark) { return dark ? premultiplied(255, 255, 255, 28) : Colour{0, 0, 0, 28}; }

// The extra width is shared by both sides when the text is centred: 7 beside a chip's text, 1
// beside a slash.
float part_width(const ShortcutPart& part) {
  if (part.separator) return panel_label("/", kChipFont, kWhite).size.x + 2.0f;
  return panel_label(part.text, kChipFont, kWhite).size.x + 14.0f;
}

float total_width(const std::vector<ShortcutPart>& parts) {
  float total = 0;
  for (const ShortcutPart& part : parts) total += part_width(part);
  // Three parts have two gaps, 10 points. The empty case is tested because size() - 1 is unsigned
  // and would wrap round.
  return parts.empty() ? 0.0f : total + kGap * float(parts.size() - 1);
}

}  // namespace

std::vector<ShortcutPart> split_shortcut_label(std::string_view text) {
  std::vector<ShortcutPart> parts;
  constexpr std::string_view kSeparator = " / ";
  bool first = true;
  while (true) {
    const std::size_t at = text.find(kSeparator);
    // Once no separator is left, `at` is npos and substr takes the whole rest.
    const std::string_view piece = platform::trim_white_space(text.substr(0, at));
    if (!first) parts.push_back({.separator = true, .text = {}});
    first = false;
    if (is_chord(piece)) {
      parts.push_back({.separator = false, .text = std::string(piece)});
    } else {
      for (std::string_view word : platform::split_white_space(piece)) {
        parts.push_back({.separator = false, .text = std::string(word)});
      }
    }
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + kSeparator.size());
  }
  return parts;
}

float shortcut_chips_width(std::string_view label) {
  if (platform::trim_white_space(label).empty()) return 0.0f;
  return total_width(split_shortcut_label(label));
}

float draw_shortcut_chips(ImDrawList* list, bool dark, std::string_view label, float right_x,
                          float centre_y, float opacity) {
  if (platform::trim_white_space(label).empty()) return 0.0f;
  const std::vector<ShortcutPart> parts = split_shortcut_label(label);
  const float total = total_width(parts);
  const Colour fill = fade_colour(dark ? Colour{0, 0, 0, 130} : Colour{0, 0, 0, 210}, opacity);
  const Colour border = fade_colour(hairline(dark), opacity);
  const Colour text = dark ? Colour::hex(0xE4E4E4) : Colour::hex(0xFAFAFA);
  const Colour separator = dark ? Colour::hex(0xBEBEBE) : Colour::hex(0x6B6B6B);
  // The row is placed from its right end, so the total must be known before the first chip:
  // right_x 300 and a total of 80 start at 220.
  float x = right_x - total;
  for (const ShortcutPart& part : parts) {
    const float w = part_width(part);
    const LaidOutText laid =
        panel_label(part.separator ? "/" : part.text, kChipFont, part.separator ? separator : text);
    if (!part.separator) {
      paint_panel_rect(list, ImRect(x, centre_y - 9.0f, x + w, centre_y + 9.0f), 5.0f, fill, 1.0f,
                       border);
    }
    paint_laid_out(list, ImVec2(x + (w - laid.size.x) / 2, text_top(centre_y, laid.size.y)), laid);
    x += w + kGap;
  }
  return total;
}

// The 36 and 8 match the offsets in draw_action_row, and 14 is the gap left between label and
// chips. A label of 60 with chips of 50 gives 168: the label ends at 96 and the chips start at
// 110.
float action_row_width(std::string_view label, std::string_view shortcut) {
  const float label_width = panel_label(label, {14.0f, FontFamily::Proportional}, kWhite).size.x;
  return label_width + 36.0f + 14.0f + shortcut_chips_width(shortcut) + 8.0f;
}

void draw_action_row(ImDrawList* list, const ImRect& rect, const Palette& palette, Icon icon,
                     std::string_view label, std::string_view shortcut, Colour fill,
                     float opacity) {
  const bool dark = palette.dark;
  // The surface goes first, since the draw list paints in order and the icon, label and chips must
  // land on top.
  paint_panel_rect(list, rect, 13.0f, fade_colour(fill, opacity), 1.0f,
                   fade_colour(hairline(dark), opacity));
  const float cy = rect.GetCenter().y;
  paint_icon(list, ImRect(rect.Min.x + 12.0f, cy - 8.0f, rect.Min.x + 28.0f, cy + 8.0f), icon,
             palette.text);
  const LaidOutText laid = panel_label(label, {14.0f, FontFamily::Proportional}, palette.text);
  paint_laid_out(list, ImVec2(rect.Min.x + 36.0f, text_top(cy, laid.size.y)), laid);
  draw_shortcut_chips(list, dark, shortcut, rect.Max.x - 8.0f, cy, opacity);
}

}  // namespace rk::ui
