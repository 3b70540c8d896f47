#pragma once
// The physical key of a window event as the key map names it: the main window's key events and
// the shortcut capture of the settings window both go through this table. Pure.

#include <optional>

#include "rk-app-core/settings/key_code.h"
#include "rk-platform/physical_key.h"

namespace rk::app {

// None for keys the key map cannot bind (modifiers alone, locks, F13 and up, the keypad's
// equals and comma, system keys) and for unidentified keys.
std::optional<KeyCode> key_index_of(platform::PhysicalKey key);

}  // namespace rk::app
