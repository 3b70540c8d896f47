#pragma once
// App: the shell's top-level record. The application core is its field `core`; around it the
// shell keeps what lives between loop events: the main window, the paths dropped on it, the
// launch waiting for the window, the open dialog window and the request waiting for the
// executor, and the caches and deadlines of the loop's idle work and of the overlay scheduling.
//
//   App app(settings, keymap, start, std::move(pool), now);  // main builds it once
//   app.pending_launch = plan;  // a folder or archive launch, opened once the window exists
//
// Main thread only. Threads that must reach the shell do so through their channel and the event
// loop's wake-up (`wake`); nothing here is shared. The menu bar and the sound of a playing video
// join this record with their subsystems.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/dialog_kind.h"
#include "rk-app-core/playback/video_sound_link.h"
#include "rk-app/dialogs/dialog_window.h"
#include "rk-app/overlay/overlay_state.h"
#include "rk-app/overlay/toolbar.h"
#include "rk-app/shell/desktop_theme.h"
#include "rk-app/shell/drawn_menus.h"
#include "rk-app/shell/file_manager_reveal.h"
#include "rk-app/shell/main_window.h"
#include "rk-app/shell/menu_bar.h"
#include "rk-app/shell/os_accent.h"
#include "rk-platform/clipboard.h"
#include "rk-platform/file_chooser.h"
#include "rk-platform/single_instance.h"
#include "rk-source/archive_limits.h"
#include "rk-source/opened_source.h"

namespace rk::app {

// A dialog request waiting for the executor; a newer one replaces it.
namespace dialog_request {
struct Dialog {
  std::string text;
  // Shown as the dialog's error line when not empty: the Password dialog's wrong password, the
  // Confirm Delete dialog's reason why the Trash refused the file.
  std::string detail;
  bool offer_hide_archives = false;
  DialogKind kind = DialogKind::Message;
};
struct OpeningArchive {
  std::string label;
  rk::source::ArchiveProgressHandle progress;
};
}  // namespace dialog_request
using DialogRequest = std::variant<dialog_request::Dialog, dialog_request::OpeningArchive>;

// What the scan card shows once a folder scan has run 250 ms.
struct ScanProgressView {
  std::string folder;
  std::string subfolder;  // the folder being read now; empty when it is the scanned one
  std::uint64_t item_count = 0;
  bool operator==(const ScanProgressView&) const = default;
};

// The hint over a current item that can be played.
struct PlayHint {
  std::string shortcut;
  float alpha = 0;
  std::uint8_t kind = 0;  // 1 a Live Photo motion entry, 2 a video
};

// What the overlay scheduling keeps between passes.
struct OverlayPassState {
  bool overlay_shown = false;  // a picture of the overlay is on the renderer
  std::optional<Instant> pass_at;
  std::optional<Instant> hint_started;
  std::optional<Instant> hint_fade_out;
  std::optional<std::uint64_t> hint_item;
};

struct App {
  // The core is built in place, from what AppCore's constructor takes.
  App(Settings settings, Keymap keymap, rk::source::OpenedSource start,
      std::unique_ptr<DecodePool> pool, Instant now)
      : core(std::move(settings), std::move(keymap), std::move(start), std::move(pool), now) {}
  // The renderer draws into the main window: it goes first, then the window, then the rest.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  bool dialog_open() const { return dialog != nullptr; }

  // ---- Fields that own resources, in the order they are released (after the renderer) ----
  std::unique_ptr<MainWindow> main_window;
  AppCore core;
  std::vector<std::filesystem::path> dropped_files;
  std::optional<rk::source::OpenPlan> pending_launch;
  std::optional<DialogRequest> pending_dialog;
  // The one dialog window; none while no dialog is open. Released before the main window.
  std::unique_ptr<DialogWindow> dialog;
  // The progress of the archive open whose Opening Archive dialog was shown (once an open).
  rk::source::ArchiveProgressHandle shown_archive_progress;
  // The open-file and open-folder choosers; none: a chooser request opens nothing.
  std::unique_ptr<platform::FileChooser> file_chooser;
  std::optional<PlayHint> play_hint;
  // The GUI overlay: its context, target and the state its passes keep (made with the window).
  OverlayState overlay;
  // The accent colour's cache (os_accent.h) and the desktop's appearance with its watcher
  // (desktop_theme.h).
  AccentState accent;
  DesktopLook desktop;
  // The menu bar (built with the window), the ids chosen in it or in the context menu and not
  // yet run, the states last handed to it, and the context menu waiting to be shown.
  std::optional<MenuBar> menu_bar;
  std::vector<std::string> menu_events;
  std::optional<MenuState> menu_state_cache;
  std::optional<std::vector<MenuItem>> context_menu;
  // What the drawn menus keep between the overlay's passes (drawn_menus.h).
  DrawnMenus drawn_menus;
  // The desktop clipboard, opened by the first copy (clipboard_copy.h).
  std::optional<platform::Clipboard> clipboard;
  // The playing video's sound thread, started and steered by the sound requests.
  VideoSoundLink video_sound;
  // A Live Photo's sound: its motion clip played on the same sound thread, only started,
  // paused, resumed and stopped.
  VideoSoundLink live_photo_sound;
  // "Show in file manager" requests under way (file_manager_reveal.h).
  RevealJobs reveals;

  // ---- Plain fields ----
  // Wakes the loop from any thread, after a worker sent the shell something; set by main once
  // the loop exists (none: nothing is woken, as in tests that pass by themselves).
  std::function<void()> wake;
  // The running viewer's hold on the single instance, owned by main (none for a standalone
  // instance): the idle work opens the paths later launches forward to it.
  platform::SingleInstancePrimary* single_instance = nullptr;
  // The session bus the desktop's services are asked on (the file manager, the appearance
  // portal); empty: the user's own.
  std::string desktop_bus;
  std::optional<std::pair<double, double>> cursor_position;
  std::optional<ToolbarModel> toolbar_cache;
  std::optional<std::pair<bool, std::uint64_t>> archive_cache;
  std::optional<ScanProgressView> scan_card;
  std::optional<Instant> scan_card_at;  // when the scan card last changed
  // A toast an action in the open dialog left for the core (the settings' "Set default…"):
  // shown once the dialog's frame is over, the main window's context current again; the dialog
  // shows it too.
  std::optional<std::string> dialog_toast;
  std::optional<Instant> wake_deadline;
  std::optional<Instant> hint_wake;
  bool decoding_was_busy = false;  // the decode pool had work at the last idle pass
  OverlayPassState overlay_state;
  bool pointer_over_ui = false;
  // The last press in the main window landed on the inspector: Esc there stops a description
  // under way instead of quitting.
  bool inspector_focused = false;
  bool overlay_needs_redraw = false;
  bool overlay_hold = false;
  std::uint8_t requested_cursor = 0;
  std::uint8_t applied_cursor = 0xFF;
  std::uint8_t overlay_flag = 0xFF;
  std::uint8_t play_hint_kind = 0;
  // The Audio Track menu's row of the stream the sound plays (negative: none); none before the
  // first poll of a sound.
  std::optional<std::int64_t> active_audio_row;
  // The last track-flyout line written under the subtitle trace (one for both flyouts).
  std::string last_flyout_trace;
  // The downloaded update's toast was shown (once a run).
  bool update_announced = false;
  // Set by ExitLoop: the loop ends after the event being handled.
  bool exit_requested = false;
};

}  // namespace rk::app
