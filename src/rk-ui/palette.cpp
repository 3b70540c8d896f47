/*
 * Keeps the accent packed in one atomic word and builds both themes' palettes around it, with the
 * brand colour standing in when the word holds the empty marker. The readability search shares the
 * two background constants with the palettes, so contrast is measured against the colour a window
 * really gets. It is not applied on the way in or out of the store, so a caller that wants a
 * readable accent runs it before storing.
 */
#include "palette.h"

#include <atomic>
#include <cstdint>

namespace rk::ui {

namespace {

// Packed accents fill just the low 24 bits, so no colour can equal this marker; white is
// 0x00FFFFFF.
constexpr std::uint32_t kNoAccent = 0xFFFFFFFFu;

// 0xRRGGBB, or kNoAccent.
std::atomic<std::uint32_t> UI_ACCENT{kNoAccent};

constexpr Colour kDarkBg = Colour::hex(0x202020);
constexpr Colour kLightBg = Colour::hex(0xF3F3F3);
constexpr double kMinimumAccentContrast = 1.5;

}  // namespace

void set_ui_accent(std::optional<Colour> accent) {
  UI_ACCENT.store(accent ? std::uint32_t(accent->r) << 16 | std::uint32_t(accent->g) << 8 |
                               std::uint32_t(accent->b)
                         : kNoAccent,
                  std::memory_order_relaxed);
}

std::optional<Colour> ui_accent() {
  // One load serves both the test and the result, so the two cannot disagree.
  const std::uint32_t stored = UI_ACCENT.load(std::memory_order_relaxed);
  if (stored == kNoAccent) return std::nullopt;
  return Colour::hex(stored);
}

Colour on_accent_for(Colour accent) {
  return relative_luminance(accent) > 0.6 ? Colour::hex(0x1A1A1A) : kWhite;
}

Palette palette(bool dark) {
  const Colour accent = ui_accent().value_or(kBrandAccent);
  if (dark) {
    return {.dark = true,
            .bg = kDarkBg,
            .card = Colour::hex(0x2B2B2B),
            .wash = premultiplied(255, 255, 255, 14),
            .control = Colour::hex(0x353535),
            .control_hover = Colour::hex(0x3F3F3F),
            .text = Colour::hex(0xE8E8E8),
            .text_weak = Colour::hex(0x9E9E9E),
            .accent = accent,
            .on_accent = on_accent_for(accent),
            .danger = Colour::hex(0xC42412),
            .track_off = Colour::hex(0x5A5A5A)};
  }
  return {.dark = false,
          .bg = kLightBg,
          .card = Colour::hex(0xFBFBFB),
          .wash = premultiplied(0, 0, 0, 18),
          .control = Colour::hex(0xFFFFFF),
          .control_hover = Colour::hex(0xF0F0F0),
          .text = Colour::hex(0x1A1A1A),
          .text_weak = Colour::hex(0x5E5E5E),
          .accent = accent,
          .on_accent = on_accent_for(accent),
          .danger = Colour::hex(0xC42412),
          .track_off = Colour::hex(0x8A8A8A)};
}

Colour readable_accent(Colour colour, bool dark) {
  const Colour bg = dark ? kDarkBg : kLightBg;
  if (contrast_ratio(colour, bg) >= kMinimumAccentContrast) return colour;
  const Colour target = dark ? kWhite : Colour::hex(0x141414);
  // `hi` is a mix that meets the limit and `lo` one that misses it. Fourteen halvings narrow the
  // gap to 1/16384, and returning `hi` keeps the result on the passing side.
  float lo = 0.0f, hi = 1.0f;
  for (int step = 0; step < 14; ++step) {
    const float mid = (lo + hi) / 2.0f;
    if (contrast_ratio(lerp_premultiplied(colour, target, mid), bg) >= kMinimumAccentContrast) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return lerp_premultiplied(colour, target, hi);
}

}  // namespace rk::ui
