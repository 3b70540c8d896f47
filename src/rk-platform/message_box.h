#pragma once
// The program's own message box, for errors the user must see when no terminal shows its output
// (a launch from the desktop's menu or file manager): a modal box with no owner window, the
// product's name as its caption, the text, one OK button and the warning icon. SDL's message
// box beneath (an X11 window of its own; no window or event loop of the program is needed).
//
//   if (!terminal_attached()) show_error_box("Lumora Viewer: no such file or folder: x.jpg");
//
// Main thread; blocks until the user dismisses the box.

#include <string_view>

namespace rk::platform {

// Shows the box and returns once it is dismissed; false when no box could be shown (no display
// server). Text that is not valid UTF-8 is shown with replacement characters.
bool show_error_box(std::string_view text);

}  // namespace rk::platform
