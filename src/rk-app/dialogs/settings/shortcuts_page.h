#pragma once
// The Shortcuts page: 45 actions in five groups, each with two chord slots. A click on a slot
// starts a key capture; the shell binds the next key pressed in the window (capture_key, with
// the modifiers held), Esc cancels, and a chord taken from another action is reported in the
// status line, which stands above the page's scroll area: always in view, and always as tall,
// so the rows never move when a line comes or goes.

#include <span>

#include "rk-app-core/settings/actions.h"
#include "rk-app/dialogs/settings/settings_window_state.h"
#include "rk-ui/palette.h"

namespace rk::app {

struct ShortcutGroup {
  const char* name;
  std::span<const Action> actions;
};

// The groups in display order.
std::span<const ShortcutGroup> shortcut_groups();

void shortcuts_page(const rk::ui::Palette& palette, KeymapEditing& keys);

// The status line over the page's scroll area, kShortcutsStatusHeight tall: "Press a key to bind
// it. Esc cancels." while a slot captures, else the moved-binding notice, else nothing.
inline constexpr float kShortcutsStatusHeight = 30.0f;
void shortcuts_status_line(const rk::ui::Palette& palette, const KeymapEditing& keys);

// The Shortcuts page's own reset: the default key map, to be published.
void reset_shortcuts(KeymapEditing& keys);

}  // namespace rk::app
