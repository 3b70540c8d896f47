#pragma once
// What the menu bar's check and enable states are made of: the snapshot the loop's idle work
// builds from the application core and hands to the shell only when it changed. A plain value.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "rk-app-core/settings/settings.h"

namespace rk::app {

struct MenuState {
  std::optional<std::string> undo_label;  // the newest undo entry's menu label
  bool info_shown = false;
  bool detailed_info = false;  // the inspector is open on its details page
  bool panels_hidden = false;
  bool any_panel = false;
  bool recursive = false;  // the current listing's flag
  bool fullscreen = false;
  bool slideshow = false;
  bool show_toolbar = false;
  bool show_archives = false;
  bool muted = false;
  bool subtitles = false;
  bool has_item = false;  // an item is displayed
  bool displayed_is_pinned = false;
  bool pin_and_display = false;
  bool can_save_rotation = false;
  bool item_is_file = false;
  bool scan_running = false;
  std::uint8_t reserved = 0;
  ScaleMode scale_mode = ScaleMode::Fit;

  bool operator==(const MenuState&) const = default;
};

}  // namespace rk::app
