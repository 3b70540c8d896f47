#pragma once
// The main window's place on the screen: whether a saved rectangle still lies on a monitor,
// remembering the window's rectangle as the user moves and resizes it, and the band kept free at
// the top for the menu bar and the toolbar.

#include <cstdint>
#include <span>

#include "rk-app-core/settings/settings.h"
#include "rk-platform/displays.h"

namespace rk::app {

struct App;

// True when some monitor overlaps the rectangle by at least 200 pixels across and 80 down, so
// the user can reach the window's title bar (right and bottom edges saturate at the i32 limits).
bool geometry_usable(const WindowGeometry& saved, std::span<const platform::DisplayRect> monitors);

// The band the picture keeps clear of at the top: in windowed mode the menu bar's strip and,
// with the toolbar on, its 44 points, times the scale, rounded; 0 in quick full screen.
// Saturates to the u32 range.
std::uint32_t toolbar_inset_for(float scale, bool windowed, bool show_toolbar);

// In windowed mode, stores the window's outer position and inner size in the Settings; a change
// arms the settings save 500 ms later, so a burst of moves writes the file once.
void track_window_geometry(App& app);

// Writes the Settings now when a save is armed (the quit path and the shutdown, so a resize just
// before closing is kept).
void flush_armed_settings_save(App& app);

}  // namespace rk::app
