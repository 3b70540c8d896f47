/*
 * Looks for a newer release on a background thread and hands a downloaded one to the rest of the
 * shell through a single slot guarded by a mutex. The thread fills the slot only after the
 * download succeeded, so a pending update there is ready to install.
 */
#include "rk-app/shell/update_check.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "rk-platform/env.h"
#include "rk-platform/product.h"
#include "rk-platform/thread.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

constexpr const char* kBuiltInFeed = "https://updates.lumoraviewer.app/win";

struct PendingUpdateSlot {
  std::mutex lock;
  std::optional<platform::AvailableUpdate> update;
};

PendingUpdateSlot& pending_update_slot() {
  static PendingUpdateSlot slot;
  return slot;
}

}  // namespace

std::string update_feed_address() {
  if (auto feed = platform::env_value("RK_UPDATE_FEED"); feed && platform::is_valid_utf8(*feed)) {
    return *feed;
  }
  return kBuiltInFeed;
}

void update_check_thread() {
  auto manager = platform::open_update_manager(update_feed_address());
  if (!manager) return;  // the normal end where the framework did not install the viewer
  // Two levels to test: the check itself may fail, or succeed and find no newer release. Only when
  // both hold does **found reach an update.
  auto found = (*manager)->check();
  if (!found || !*found) return;
  if (!(*manager)->download(**found)) return;
  store_pending_update(std::move(**found));
  fmt::print(stderr, "{}: update downloaded; it installs when you quit.\n",
             platform::kProductName);
}

void start_update_check() {
  if (auto started = platform::try_spawn_thread({"rk-update-check"}, update_check_thread)) {
    started->detach();
  }
}

void store_pending_update(platform::AvailableUpdate update) {
  PendingUpdateSlot& slot = pending_update_slot();
  std::lock_guard hold(slot.lock);
  slot.update = std::move(update);
}

bool update_pending() {
  PendingUpdateSlot& slot = pending_update_slot();
  std::lock_guard hold(slot.lock);
  return slot.update.has_value();
}

std::optional<platform::AvailableUpdate> take_pending_update() {
  PendingUpdateSlot& slot = pending_update_slot();
  std::lock_guard hold(slot.lock);
  // The exchange empties the slot under the same lock, so a second take gets nullopt. A plain move
  // would leave the optional engaged, and update_pending() would stay true.
  return std::exchange(slot.update, std::nullopt);
}

}  // namespace rk::app
