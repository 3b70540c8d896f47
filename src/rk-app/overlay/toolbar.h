#pragma once
// The toolbar: one row of icon buttons across the top of the main window, in a 44-point band.
// A click appends RunAction with the button's action; the four stepping buttons instead report
// which of them the pointer is held down on, so the pass can start and stop held navigation.
// Every button shows a hover text of its label and the first chord bound to its action.
//
// Optional groups appear with the window's width: the random pair from 557 points, the rotate
// pair from 637, the folder pair from 717. Inside a GUI pass on its thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rk-app-core/settings/actions.h"
#include "rk-app-core/settings/keymap.h"
#include "rk-ui/icon.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

inline constexpr float kToolbarHeight = 44.0f;
inline constexpr const char* kToolbarId = "rk_toolbar";

struct ToolbarModel {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> position;  // 1-based index, count
  std::chrono::nanoseconds slideshow_interval{};
  bool dark = true;
  bool can_play = false;
  bool playing = false;
  bool slideshow_on = false;
  bool info_line_on = false;
  bool details_on = false;
  bool folders_on = false;
  bool can_delete = false;
  std::uint8_t alpha = 255;  // of the band's fill
  bool operator==(const ToolbarModel&) const = default;
};

struct ToolbarFlags {
  bool show_random = false, show_rotate = false, show_folder_nav = false;
  bool operator==(const ToolbarFlags&) const = default;
};
ToolbarFlags toolbar_flags(float screen_width);

// One button of the row, left to right.
struct ToolbarButtonSpec {
  std::string_view label;
  ui::Icon icon;
  Action action;
  bool held = false;  // acts while pressed (the stepping buttons)
  bool active = false;
  bool enabled = true;
  bool mirrored = false;
  bool badge = false;  // shows the slideshow interval
  bool gap_before = false;
};
// Buttons 1-14 as the model and flags show them (Fullscreen stands apart at the right end).
std::vector<ToolbarButtonSpec> toolbar_buttons(const ToolbarModel& model,
                                               const ToolbarFlags& flags);

// "{}  ({})": the label and the action's first chord; the label alone when unbound.
std::string action_hint(const Keymap& keymap, std::string_view label, Action action);
// "4s", "2.5s": tenths rounded half away from zero.
std::string slideshow_interval_text(std::chrono::nanoseconds interval);
// "{} / {}", when an item is displayed.
std::optional<std::string> toolbar_position_text(const ToolbarModel& model);

// c + (target - c) x factor per channel, rounded, alpha 255.
ui::Colour mix_toward(ui::Colour colour, ui::Colour target, float factor);

// The button's fill for its state; none: no background.
std::optional<ui::Colour> toolbar_button_fill(const ui::Palette& palette, bool enabled, bool active,
                                              bool hovered, bool pressed);
ui::Colour toolbar_icon_tint(const ui::Palette& palette, bool enabled, bool active);

// The band, filled with the Palette's background at the model's alpha, and its row; its top
// edge `top` points below the window's (under a menu bar). Answers the stepping action held
// down this pass (255 for none).
std::uint8_t draw_toolbar_band(const ToolbarModel& model, const Keymap& keymap,
                               ui::PanelCommands& commands, float top = 0);

}  // namespace rk::app
