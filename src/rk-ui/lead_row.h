#pragma once
// A dialog body's leading icon: a row over the available width with the icon (20 points, in its
// tone's colour) level with the first text line, 12 points of space, then a column in which
// `content` runs exactly once. Text in the column wraps at the region's right edge.

#include <functional>

#include "rk-ui/icon.h"
#include "rk-ui/palette.h"

namespace rk::ui {

void lead_row(const Palette& palette, Icon icon, IconTone tone,
              const std::function<void()>& content);

}  // namespace rk::ui
