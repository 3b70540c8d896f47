#pragma once
// What a menu item's id runs. Every id of the menu bar and the context menu is an action id of
// the key map, except a few menu-only names ("fit", "previous", "exit", ...), and the track rows
// "audio_track:N" and "subtitle_track:N" (N an unsigned decimal, a leading '+' allowed).
//
//   if (auto action = menu_action(id)) core.run_action(*action);
//
// Pure functions.

#include <cstdint>
#include <optional>
#include <string_view>

#include "rk-app-core/settings/actions.h"

namespace rk::app {

// The action of a menu id; none for any other id (track rows included).
std::optional<Action> menu_action(std::string_view id);

// The row of a track id with that prefix ("audio_track:"); none when it is not one or the row
// does not parse (empty, a sign other than one leading '+', other characters, overflow).
std::optional<std::uint64_t> track_row(std::string_view id, std::string_view prefix);

}  // namespace rk::app
