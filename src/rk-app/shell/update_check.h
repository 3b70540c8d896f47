#pragma once
// The update check: once per start the thread "rk-update-check" asks the installer's update
// framework for a newer release and, when one was downloaded, leaves it in the process-wide slot
// PENDING_UPDATE; the idle work announces it once with a toast and the quit path has the
// framework install it as the viewer exits.
//
//   start_update_check();                                        // main, at start-up
//   if (auto update = take_pending_update()) apply it at quit;   // main thread
//
// On Linux the viewer is installed by the system's package manager, which also updates it:
// the framework answers "not installed", the check ends silently and nothing is ever applied.
// A feed address that is not https is refused by the framework before anything else.

#include <optional>
#include <string>

#include "rk-platform/update_framework.h"

namespace rk::app {

// The feed: RK_UPDATE_FEED when it is set and valid UTF-8 (an empty value too), else the
// built-in https address.
std::string update_feed_address();

// The body of "rk-update-check": check, download, store; every failure ends it silently.
void update_check_thread();
// Starts it, never joined (a failure to start it is ignored).
void start_update_check();

// PENDING_UPDATE, each access under its lock.
void store_pending_update(platform::AvailableUpdate update);
bool update_pending();
std::optional<platform::AvailableUpdate> take_pending_update();

inline constexpr const char* kUpdateReadyToast = "Update ready. It installs when you quit.";

}  // namespace rk::app
