#pragma once
// The settings window's body: the tab bar, then the selected page in a scroll area with the
// page margins. All pages edit one SettingsForm; switching tabs never discards an edit, and
// leaving the Shortcuts page abandons a half-made key capture.
//
// Main thread, inside a GUI pass of the settings window (or the offline settings picture).

#include <imgui.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "rk-app/dialogs/settings/settings_window_state.h"
#include "rk-hud/subtitle_rasterizer.h"
#include "rk-ui/palette.h"

namespace rk::app {

// The largest texture side every OpenGL 4.5 device takes.
inline constexpr std::uint32_t kLeastMaxTextureSide = 16384;

// What the folder chooser answered: the folder picked, none when the user cancelled, or why no
// chooser could be shown, in the user's words.
using FolderChoice = std::expected<std::optional<std::filesystem::path>, std::string>;

// What the pages need from outside the window.
struct SettingsServices {
  // The subtitle engine's rasteriser for the preview; none while it is being built.
  rk::hud::SubtitleRasterizer* rasterizer = nullptr;
  // The desktop's folder chooser (modal), starting in the given folder; without one, the General
  // page's "Choose…" says that no chooser is available.
  std::function<FolderChoice(const std::optional<std::filesystem::path>&)> pick_folder;
  // Makes the viewer the desktop's default for its file types (never for folders); the shell
  // tells what it did in the toast, which this window shows too.
  std::function<void()> set_default_viewer;
  // The largest texture side the GUI's renderer takes, in pixels: the dialog's device's, set
  // when the window opens; until then the least an OpenGL 4.5 device offers.
  std::uint32_t max_texture_side = kLeastMaxTextureSide;
};

// The tabs in display order, with their icons.
struct SettingsTab {
  const char* label;
  SettingsPage page;
};
inline constexpr SettingsTab kSettingsTabs[] = {{"General", SettingsPage::General},
                                                {"Appearance", SettingsPage::Appearance},
                                                {"Subtitles", SettingsPage::Subtitles},
                                                {"AI", SettingsPage::AI},
                                                {"Shortcuts", SettingsPage::Shortcuts}};

// The page margins inside the scroll area.
inline constexpr float kPageMarginX = 28.0f, kPageMarginTop = 16.0f, kPageMarginBottom = 24.0f;
// The tab row starts at the page's left margin with its tabs kTabGap apart; where the labels in
// the system's font would run past the right margin the gaps narrow, to kMinTabGap at least.
inline constexpr float kTabGap = 24.0f, kMinTabGap = 12.0f;

// The page's scroll area is never shorter than this.
inline constexpr float kLeastPageArea = 64.0f;
// The margin above and below the dialog's button row.
inline constexpr float kDialogRowMargin = 14.0f;

void settings_window_body(SettingsWindowState& state, const SettingsServices& services);
// What stands between the tab row and the page's scroll area: the Shortcuts page's status line.
void settings_page_header(const rk::ui::Palette& palette, const SettingsWindowState& state);
// The least inner size, in points, at which every tab fits in the row (its gaps at their least)
// and the page keeps its least scroll area above the button row; measured in the current GUI
// context's fonts.
ImVec2 settings_window_minimum_size();
// The tab row; a click on another tab selects it at once.
void settings_tab_bar(SettingsPage& selected);
// The selected page (any unknown value draws General).
void settings_page(const rk::ui::Palette& palette, SettingsWindowState& state,
                   const SettingsServices& services);

}  // namespace rk::app
