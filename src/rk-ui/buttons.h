#pragma once
// The three buttons of the settings window and dialogs: plain, quiet (weak text) and filled (a
// caller's colour: the accent for a dialog's main action, danger for destructive ones). Each is
// at least 96 x 32 points, with the style's padding and corner radius; a hovered plain or quiet
// button shows a 1-point accent outline; Enter presses a focused button as Space does.
//
// Called once per frame while shown, on the thread of the GUI pass. A label may carry a "##"
// suffix to make its id unique within the window.

#include <imgui.h>

#include <string_view>

#include "rk-ui/colour.h"
#include "rk-ui/palette.h"
#include "rk-ui/response.h"

namespace rk::ui {

Response plain_button(const Palette& palette, const char* label);
Response quiet_button(const Palette& palette, const char* label);
Response filled_button(Colour fill, const char* label);

// The size these buttons take for `label` in the button font, for laying rows out.
ImVec2 button_size(const char* label);

// The shades of a filled button: 10 % toward white hovered, 12 % toward black pressed.
struct FilledShades {
  Colour rest, hover, press, text;
};
FilledShades filled_shades(Colour fill);

}  // namespace rk::ui
