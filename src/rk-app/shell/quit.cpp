#include "rk-app/shell/quit.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "rk-app/shell/app.h"
#include "rk-app/shell/dialog_slot.h"
#include "rk-app/shell/update_check.h"
#include "rk-app/shell/window_geometry.h"
#include "rk-platform/product.h"

namespace rk::app {

void quit(App& app) {
  AppCore& core = app.core;
  // The user sees the viewer close at once, whatever follows.
  if (app.main_window) app.main_window->hide();
  // From now on a launch opens its own window: the hold goes at once, and a launch that arrived
  // but was not taken yet is closed unanswered, so that it holds the election again.
  if (app.single_instance) app.single_instance->release();

  core.listing_job.cancel();
  core.cancel_archive_open();
  core.stop_playback();
  app.video_sound.stop();
  app.live_photo_sound.stop();

  // Decoded images and the work that would make more.
  core.ring = rk::core::PrefetchRing();
  core.pending_results.clear();
  if (core.pool) core.pool->retarget(core.epoch, core.content_gen, core.source, {});

  // Everything the engine kept per item.
  core.poster_requests.clear();
  core.no_full_poster.clear();
  core.poster_generation = core.content_gen;
  core.item_infos.clear();
  core.item_rotations.clear();
  core.failed_items.clear();
  core.failure_texts.clear();
  core.preview_resident.clear();
  core.upgrade_done.clear();
  core.sharpen_watchdog.since.reset();
  core.displayed_info.reset();
  core.archive_scope.reset();
  // The text and description workers: their work is cut short and their replies go nowhere;
  // the core's end joins them.
  core.text_reader.stop_jobs();
  core.text_reader.clear();
  core.descriptions.stop_jobs();
  core.descriptions.clear();
  core.remembered_passwords.clear();  // each entry wipes itself
  // The HUD's timers: no toast, loading pie or held-back press outlives the window.
  core.toast.reset();
  core.loader.wait_started.reset();
  core.loader.fade_started.reset();
  core.blocked_at.reset();

  // An open dialog goes with the window (a Settings value still held is handed over first).
  release_dialog(app);

  // A window moved or resized just before closing is remembered.
  flush_armed_settings_save(app);

  // A downloaded update is installed by the framework's updater once this process has ended.
  if (auto update = take_pending_update()) {
    auto manager = platform::open_update_manager(update_feed_address());
    auto applied = manager ? (*manager)->apply_on_exit(*update)
                           : std::expected<void, std::string>(std::unexpected(manager.error()));
    if (applied) {
      std::fflush(stdout);
      std::_Exit(0);
    }
    *core.diagnostics << fmt::format("{}: applying the downloaded update failed: {}\n",
                                     platform::kProductName, applied.error());
  }
  core.shell_requests.push_back(shell::ExitLoop{});
}

}  // namespace rk::app
