#pragma once
// The colours of one theme, and the process-wide accent store they read.
//
// Eleven colours are fixed per theme; the accent comes from the accent store, which the shell
// fills from the user's accent settings or the desktop's accent (already made readable by
// `readable_accent`); the palette does not adjust it again. `palette` reads the store on every
// call, so a new accent shows in the next frame that asks for a palette.
//
// The store is written and read on the event-loop thread; it is one 32-bit word written whole.

#include <optional>

#include "rk-ui/colour.h"

namespace rk::ui {

// The accent when none is stored: the brand colour.
inline constexpr Colour kBrandAccent = Colour::hex(0xFF4915);

struct Palette {
  bool dark = true;        // the theme this palette was built for
  Colour bg{};             // window and panel background
  Colour card{};           // raised card surface (settings sections)
  Colour wash{};           // translucent outline and hover wash
  Colour control{};        // resting control fill, text-field background
  Colour control_hover{};  // hovered and pressed control fill
  Colour text{};           // primary text
  Colour text_weak{};      // secondary text, hints
  Colour accent{};         // selection, links, switches, progress
  Colour on_accent{};      // text drawn on the accent
  Colour danger{};         // destructive actions
  Colour track_off{};      // track of a switch that is off
};

Palette palette(bool dark);

// Stores the accent (its alpha is ignored), or none for the brand accent.
void set_ui_accent(std::optional<Colour> accent);
// What is stored: the accent, or none.
std::optional<Colour> ui_accent();

// #1A1A1A on an accent of relative luminance above 0.6, white otherwise.
Colour on_accent_for(Colour accent);

// The colour, or its mix toward white (dark theme) or #141414 (light theme) that first reaches a
// contrast of 1.5 against the theme's background, found by 14 steps of bisection.
Colour readable_accent(Colour colour, bool dark);

}  // namespace rk::ui
