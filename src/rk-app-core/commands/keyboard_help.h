#pragma once
// The keyboard help list: what the main keys do, in four sections of labelled rows, each row's
// key text read from the live key map (so a rebound key shows at once), and the chord-to-text
// operations the help, the toolbar's hover texts, the menus and the hints share.
//
//   for (const HelpSection& section : keyboard_help_rows(core.keymap)) ...
//
// Pure functions of the key map; built fresh on every call and owned by the caller.

#include <string>
#include <vector>

#include "rk-app-core/settings/actions.h"
#include "rk-app-core/settings/keymap.h"

namespace rk::app {

struct HelpRow {
  std::string label;
  std::string keys;  // may be empty when nothing suitable is bound
  bool operator==(const HelpRow&) const = default;
};

struct HelpSection {
  std::string title;
  std::vector<HelpRow> rows;
  bool operator==(const HelpSection&) const = default;
};

// "Browse", "View & Zoom", "Animation", "Files & App", in that order.
std::vector<HelpSection> keyboard_help_rows(const Keymap& keymap);

// The text of the action's first chord on a key outside the numeric keypad, or of its first
// numeric-keypad chord when it has no other; empty when unbound.
std::string shortcut_label(const Keymap& keymap, Action action);
// "{} / {}" of the two shortcut labels; the separator stays when a side is empty.
std::string chord_pair_label(const Keymap& keymap, Action a, Action b);
// The text of the action's first chord whatever its key; empty when unbound.
std::string shortcut_text(const Keymap& keymap, Action action);

}  // namespace rk::app
