#pragma once
// The program's own message box, for errors nobody would see otherwise (a launch from the
// desktop's menu or file manager, whose standard error goes nowhere): a modal box with no owner
// window, the product's name as its caption, the text, one OK button and the warning icon. SDL's
// message box beneath (an X11 window of its own; no window or event loop of the program is
// needed), shown by a child process of the box's own, so that the box never outlives the
// program: SIGTERM or SIGINT ends the program while the box waits (also when the program was
// started with them ignored), and the box goes with it, as it does when the program is killed.
//
//   if (standard_error_unseen()) show_error_box("Lumora Viewer: no such file or folder: x.jpg");
//
// Main thread; blocks until the user dismisses the box.

#include <string_view>

namespace rk::platform {

// Shows the box and returns once it is dismissed; false when no box could be shown (no display
// server). Text that is not valid UTF-8 is shown with replacement characters.
bool show_error_box(std::string_view text);

}  // namespace rk::platform
