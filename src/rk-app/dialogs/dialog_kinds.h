#pragma once
// The dialog kinds as windows: each kind's title, logical inner size and whether it can be
// resized, and the decision a dialog records (DialogChoice).

#include <cstdint>
#include <string>

#include "rk-app-core/engine/dialog_kind.h"

namespace rk::app {

// What the last frame of a dialog recorded; Open until the user decides.
enum class DialogChoice : std::uint8_t { Cancelled = 0, Confirmed = 1, Open = 2 };

struct DialogKindInfo {
  std::string title;
  std::uint32_t width = 0;  // logical pixels of the inner area
  std::uint32_t height = 0;
  bool resizable = false;
};

// "About Lumora Viewer" 380 x 540, "Lumora Viewer Settings" 560 x 660 (resizable), "Confirm
// Delete" 450 x 172, "Lumora Viewer" 470 x 185, "Password Required" 500 x 250, "Ask About
// Image" 500 x 320, "Opening Archive" 500 x 210. A Confirm Delete that shows an error line (why
// the Trash refused the file) is 40 taller, room for two more lines under a name that wraps; the
// Password dialog always has room for its own.
DialogKindInfo dialog_kind_info(DialogKind kind, bool with_error_line = false);

}  // namespace rk::app
