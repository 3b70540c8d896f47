#pragma once

// The measures the tab strips share (the left panels' strip and the inspector's), in points.

#include "rk-ui/fonts.h"

namespace rk::app {

inline constexpr ui::FontId kTabFont{12.5f, ui::FontFamily::Proportional};
// A tab with its icon and text: text + gap + icon + padding; with text only: text + padding.
inline constexpr float kTabIcon = 12.5f, kTabIconGap = 5, kTabPadding = 20;
// A tab showing only its icon.
inline constexpr float kIconOnlyTabWidth = 28.5f;

}  // namespace rk::app
