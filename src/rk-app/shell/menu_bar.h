#pragma once
// The main window's menu bar as a model: seven menus of items with ids, labels (an accelerator
// text after a tab), check marks and enabled states, and the two track submenus. The UI kit
// draws it; a chosen item's id goes to the App's menu-event queue, which the idle work turns
// into actions (menu_ids.h). Check and enable states follow the MenuState snapshots the
// executor applies.
//
//   app.menu_bar = build_menu_bar(core.keymap);   // once, at window creation
//   apply_menu_state(*app.menu_bar, state);       // SetMenuState
//
// Built once a run: labels with chords show the key map as it was when the bar was built. The
// fixed accelerator texts are labels only (the key map handles the keys). Plain values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app-core/engine/menu_state.h"
#include "rk-app-core/settings/actions.h"
#include "rk-app-core/settings/keymap.h"

namespace rk::app {

enum class MenuItemKind { Item, Check, Submenu, Separator };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Item;
  std::string id;     // empty for submenus and separators
  std::string label;  // "Open File…\tO": the accelerator text after the tab
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> items;  // a submenu's rows
  bool operator==(const MenuItem&) const = default;
};

struct Menu {
  std::string title;  // "&File": '&' marks the mnemonic letter
  std::vector<MenuItem> items;
};

inline constexpr std::string_view kAudioTrackMenu = "Audio Track";
inline constexpr std::string_view kSubtitleTrackMenu = "Subtitle Track";

struct MenuBar {
  std::vector<Menu> menus;  // &File, &Edit, &View, &Go, &Image, &Playback, &Help
  // The item with this id, or the submenu with this label; none when there is none.
  MenuItem* find(std::string_view id_or_submenu);
  const MenuItem* find(std::string_view id_or_submenu) const;
};

MenuBar build_menu_bar(const Keymap& keymap);

inline MenuItem menu_separator() { return {MenuItemKind::Separator, {}, {}, true, false, {}}; }

// "{label}\t{chord}" with the action's first chord; the label alone when it has none.
std::string menu_label_with_chord(const Keymap& keymap, std::string_view label, Action action);

// The check marks, the enabled items and the undo label of the snapshot.
void apply_menu_state(MenuBar& bar, const MenuState& state);

}  // namespace rk::app
