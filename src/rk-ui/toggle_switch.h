#pragma once
// The animated on/off switch (40 x 22 points) and its row with the "On" / "Off" label. A click,
// or Space or Enter while the switch has keyboard focus, flips the value and marks the response
// changed in that frame; the track then moves from track_off to the accent over 1/12 s while the
// knob slides across.

#include "rk-ui/palette.h"
#include "rk-ui/response.h"

namespace rk::ui {

// `id` names the switch within the window.
Response toggle_switch(const Palette& palette, const char* id, bool& value);

// The switch, an 8-point gap on top of the item spacing, then "On" or "Off" (after this frame's
// click) in text_weak at the body size. Returns the switch's response.
Response toggle_row(const Palette& palette, const char* id, bool& value);

}  // namespace rk::ui
