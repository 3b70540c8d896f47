#pragma once
// Toasts: the viewer's one-line, self-dismissing message with an optional pictogram. There is
// at most one; a new one replaces the old at once. It is fully visible for 0.95 s, then fades
// over 0.38 s and is gone 1.33 s after it appeared.
//
// The HUD draws the pill; until a HUD renderer exists the core keeps what was asked for, with
// the event time that asked, and nothing reaches the screen.
//
// A value inside the application core; main thread only.

#include <chrono>
#include <cstdint>
#include <string>

#include "rk-hud/toast_icons.h"

namespace rk::app {

using ToastIcon = rk::hud::ToastIcon;

// The toast last asked for.
struct ToastRequest {
  std::string text;
  ToastIcon icon = ToastIcon::None;
  std::chrono::steady_clock::time_point at;
};

}  // namespace rk::app
