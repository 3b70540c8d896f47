#pragma once
// The five HUD colours of one theme. Elements read them at draw time, so a rewritten palette
// shows on the next redraw.

#include <cstdint>

#include "rk-hud/hud_bitmap.h"

namespace rk::hud {

struct HudPalette {
  std::uint32_t panel;      // RGBA: backgrounds of toasts, the folder tree and the keyboard help
  std::uint32_t text;       // RGB: primary text, icon tint, button fill and border, highlights
  std::uint32_t secondary;  // RGB: key hints, counts, "more" rows, detail lines
  std::uint32_t outline;    // RGB: the four-way outline around text and icons, count capsules
  std::uint32_t muted;      // RGB: the " / " between alternative key chords

  static constexpr HudPalette dark() {
    return {pack_rgba(0, 0, 0, 153), pack_rgba(255, 255, 255), pack_rgba(188, 191, 198),
            pack_rgba(0, 0, 0), pack_rgba(120, 123, 130)};
  }
  static constexpr HudPalette light() {
    return {pack_rgba(244, 245, 247, 153), pack_rgba(0, 0, 0), pack_rgba(88, 92, 100),
            pack_rgba(255, 255, 255), pack_rgba(145, 148, 155)};
  }
  bool operator==(const HudPalette&) const = default;
};

}  // namespace rk::hud
