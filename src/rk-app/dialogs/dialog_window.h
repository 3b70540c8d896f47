#pragma once
// A dialog window: a top-level window of its own beside the main window, with its own OpenGL
// context, GPU device and surface, GUI context, GUI input and GUI renderer (nothing is shared
// with the main window's renderer), and the DialogState of what it shows.
//
//   auto dialog = open_dialog_window({.kind = DialogKind::ConfirmDelete, .text = ..., ...});
//   if (!dialog) { report dialog.error(); answer the flow as Cancelled }
//   ... the shell feeds it events and calls run_dialog_frame on every redraw ...
//   drop_dialog_window(std::move(*dialog));  // wipes the password texts first
//
// Main thread only. Every call makes the dialog's context current for its duration and then
// restores the context that was current before, so the main window's drawing is not disturbed.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "rk-app-core/settings/keymap.h"
#include "rk-app-core/settings/settings.h"
#include "rk-app/dialogs/dialog_placement.h"
#include "rk-app/dialogs/dialog_state.h"
#include "rk-app/dialogs/dialog_toast.h"
#include "rk-app/dialogs/settings/settings_window.h"
#include "rk-app/dialogs/settings/settings_window_state.h"
#include "rk-platform/gl_window.h"
#include "rk-platform/gpu_device.h"
#include "rk-platform/gpu_surface.h"
#include "rk-platform/ui_input.h"
#include "rk-ui/texture_registry.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/ui_renderer.h"

namespace rk::app {

struct DialogWindow {
  // ---- Resources, declared in the order they are made: released in reverse, so the GPU and
  // GUI objects go while the window's context still exists ----
  std::unique_ptr<rk::platform::GlWindow> window;
  std::unique_ptr<rk::platform::GpuDevice> device;
  std::unique_ptr<rk::platform::GpuSurface> surface;
  rk::platform::GpuSurfaceConfiguration surface_config;  // width and height follow resizes
  std::unique_ptr<rk::ui::UiContext> gui;
  std::unique_ptr<rk::platform::UiInputAdapter> gui_input;
  std::unique_ptr<rk::ui::UiRenderer> gui_renderer;
  rk::ui::UiTexture about_icon;  // the program picture, texture "about-icon"; empty when none
  DialogToast toast;             // the viewer's toast as this window shows it (dialog_toast.h)

  // ---- The Settings window: its form, what it published, the key map being edited ----
  SettingsWindowState settings;
  SettingsServices services;  // the folder chooser and the default-viewer action, set by the shell

  DialogState state;
  std::optional<DialogInstant> last_frame_at;  // for the GUI's clock
  std::optional<float> gui_scale;              // see DialogOpenRequest

  ~DialogWindow();
};

struct DialogOpenRequest {
  DialogKind kind = DialogKind::Message;
  std::uint32_t refresh_rate = 60;  // the display's, whole hertz, at least 1
  std::string text{};
  // Shown from the first frame: the Password dialog's error, why the Trash refused the file a
  // Confirm Delete asks about (its window is then taller, dialog_kinds.h).
  std::optional<std::string> error_line{};
  const Settings* settings = nullptr;  // the core's; copied
  const Keymap* keymap = nullptr;      // the core's; copied
  // The main window, for centring over it; none lets the system place the dialog.
  std::optional<MainWindowGeometry> main_window{};
  // The main window's id on the window layer: the dialog's owner, which gets the keyboard back
  // when the dialog closes.
  std::optional<std::uint32_t> owner{};
  bool system_dark = true;  // the desktop's theme, for the System appearance
  // Where the GUI's fonts come from; tests pin them.
  std::optional<rk::ui::FontSources> fonts{};
  // Points to pixels of the GUI, as on a monitor with this scale factor (the window is made that
  // much larger); none: the window layer's own factor.
  std::optional<float> gui_scale{};
};

// Opens the dialog hidden at its place, sets up its GPU and GUI, draws two frames, then shows it
// with the keyboard focus. The error names what failed; nothing of the window is left behind.
std::expected<std::unique_ptr<DialogWindow>, std::string> open_dialog_window(
    const DialogOpenRequest& request);

// Releases the window and all its resources, the password texts wiped first.
void drop_dialog_window(std::unique_ptr<DialogWindow> dialog);

// The window's title for its current kind ("Opening Archive" once a Password dialog turned).
void retitle_dialog(DialogWindow& dialog);

// The surface's size for a client area of w x h physical pixels: a 0 becomes 1.
std::pair<std::uint32_t, std::uint32_t> surface_extent(int width, int height);

// Points to pixels of the dialog's GUI: the request's scale, else the window's (the desktop's).
float dialog_scale(const DialogWindow& dialog);

// The desktop changed its scale: the window asks for width x height (physical pixels: its size
// in points at the new scale) and is drawn again at the new scale; the surface follows the
// resized event that comes of it. A dialog opened at a scale of its own keeps its size.
void rescale_dialog_window(DialogWindow& dialog, std::uint32_t width, std::uint32_t height);

// Applies a new inner size (physical pixels; 0 x 0 is ignored) to the surface.
void resize_dialog_surface(DialogWindow& dialog, std::uint32_t width, std::uint32_t height);

}  // namespace rk::app
