#pragma once
// What the shell does each time the loop has delivered its events and is about to sleep: opens
// dropped paths, applies the archive open's and the folder scan's answers (the Opening Archive
// dialog once an open has run half a second), draws the open dialog, keeps the scan card
// and the toolbar model, sends the core its frame tick and runs the ShellRequest queue, heals a
// surface whose size drifted, schedules the overlay and the pointer shape, and decides how long
// the loop may sleep.
//
// Main thread only. The loop never polls: with nothing scheduled it sleeps until the next event.

#include <optional>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

struct App;
struct ScanProgressView;
struct ToolbarModel;

// The scan card changes at most this often (showing and hiding are at once).
inline constexpr std::chrono::milliseconds kScanCardInterval{120};

// The idle pass; answers the instant the loop must wake at, none to wait for the next event.
std::optional<Instant> about_to_wait(App& app);

// What the scan card shows now; none while no scan has run 250 ms.
std::optional<ScanProgressView> snapshot_scan_progress(const App& app);
ToolbarModel snapshot_toolbar(const App& app);
// The menu bar's check and enable states as the core has them now.
MenuState snapshot_menu_state(const App& app);

}  // namespace rk::app
