#pragma once
// The menu bar and the context menu drawn with the UI kit, inside the overlay's GUI pass: the
// bar is a strip of kMenuBarHeight points across the top of the window, above the toolbar band
// (the place a native menu bar takes above a window's client area); the context menu pops up at
// the pointer. A chosen item's id is appended to the App's menu-event queue, which the idle work
// runs like any menu event.
//
//   blocks.shell_gui = [&app] { draw_shell_menus(app); };   // in the overlay pass
//
// The menus follow the theme of the pass (the kit's palette, dark or light): that is the whole
// menu theme here. Main thread only, inside a GUI frame.

#include <string>
#include <vector>

#include "rk-app/shell/menu_bar.h"
#include "rk-ui/palette.h"

namespace rk::app {

struct App;

// The menu bar's strip, in points.
inline constexpr float kMenuBarHeight = 24.0f;

// What the drawn menus keep between passes.
struct DrawnMenus {
  std::vector<MenuItem> context_items;  // the context menu on screen, as it was built
  bool any_open = false;                // a menu of the bar or the context menu is open
  bool close_requested = false;         // Esc: the open menus close in the next pass
  bool context_waits = false;           // a context menu waits for the pass after the click
};

// The bar shows in windowed mode once it is built (in quick full screen it is hidden).
bool menu_bar_shown(const App& app);

// Draws the bar (when shown) and the context menu; ids chosen go to app.menu_events.
void draw_shell_menus(App& app);

// One menu's rows: items, check items, submenus, separators; chosen ids appended. Disabled rows
// show in the weak text colour and sense nothing.
void draw_menu_items(const std::vector<MenuItem>& items, const ui::Palette& palette,
                     std::vector<std::string>& chosen);

// "&File" -> "File": the mnemonic mark is not drawn.
std::string menu_title_text(std::string_view title);

}  // namespace rk::app
