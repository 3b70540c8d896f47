#pragma once
// The scale an X11 desktop asks of its programs: how many physical pixels one point of the GUI
// (and one unit of the HUD) takes. X11 windows have no scale of their own, so the desktops
// publish it beside them, and this reads it the way GTK and Qt programs do:
//
//   1. GDK_SCALE in the environment, when it starts with a whole number of at least 1 (read as
//      GTK reads it, so "2" and "2x" are 2 and "1.5" is 1): GTK's window scale, which overrides
//      whatever the desktop says, as it does for GTK programs. It is not multiplied by Xft.dpi:
//      GNOME writes its scaling into both, and a user who sets GDK_SCALE=2 wants twice the size,
//      not four times. Empty or no number: as if unset.
//   2. Otherwise Xft.dpi of the X resources (the root window's RESOURCE_MANAGER property, which
//      xrdb loads and GNOME, KDE and Xfce write for their scaling setting), looked up as Xft
//      looks it up, over 96, rounded to the nearest quarter: the 125 %, 150 %, 175 % steps the
//      desktops offer (120 dpi is 1.25, 144 is 1.5, 192 is 2; 100 is 1).
//   3. Otherwise 1.
// The result lies in 1 .. 4: a desktop asking for less than 1 gets 1 (the GUI is not made
// smaller than it was designed for), one asking for more than 4 gets 4. A value that is not a
// number, or not above 0, counts as not set.
//
// GDK_DPI_SCALE (GTK's factor for text alone) is not read: text and shapes share one scale here.
//
// GlWindow reads the scale when it opens a window (GlWindow::scale_factor), and the event loop
// follows a change of the X resources while the program runs (window_event::ScaleChanged).

#include <optional>
#include <string_view>

namespace rk::platform {

inline constexpr float kMinDesktopScale = 1.0f;
inline constexpr float kMaxDesktopScale = 4.0f;

// The rule above for the value of GDK_SCALE and the text of the X resources (none: not set).
// Main thread only (Xlib's resource database keeps one table of names for the process).
float desktop_scale_from(std::optional<std::string_view> gdk_scale,
                         std::optional<std::string_view> resources);

}  // namespace rk::platform
