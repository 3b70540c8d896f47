#pragma once
// A tab of the settings window's tab bar: the label in the semibold family at 17 points, with an
// optional icon 21 points before it; `text` when selected or hovered, else text_weak. Five
// points under the label stay free for the tab bar's underline, which the bar draws.

#include <optional>

#include "rk-ui/icon.h"
#include "rk-ui/palette.h"
#include "rk-ui/response.h"

namespace rk::ui {

Response tab_button(const Palette& palette, bool selected, const char* label,
                    std::optional<Icon> icon = std::nullopt);

}  // namespace rk::ui
