/*
 * Quiets FFmpeg's log once per process, caches the diagnostics switch and destroys objects on
 * detached, counted worker threads.
 */
#include "rk-media/media_runtime.h"

#include <mutex>

#include "rk-media/ffmpeg.h"
#include "rk-platform/env.h"
#include "rk-platform/thread.h"
#include "rk-platform/utf8_text.h"

namespace rk::media {

namespace {

std::atomic<std::int64_t> g_release_workers{0};

}  // namespace

void media_startup_once() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

bool video_diag_value_enables(const std::optional<std::string>& value) {
  return value && rk::platform::is_valid_utf8(*value) && *value != "0";
}

bool video_diag_enabled() {
  static const bool enabled = video_diag_value_enables(rk::platform::env_value("RK_VIDEO_DIAG"));
  return enabled;
}

std::int64_t release_workers_alive() { return g_release_workers.load(); }

namespace detail {

void release_elsewhere(void* object, void (*release)(void*)) {
  // fetch_add claims a place and returns the count before it, so racing callers cannot pass the
  // limit: with 8 alive the ninth sees 8, gives its claim back and releases on its own thread.
  if (g_release_workers.fetch_add(1) >= kMaxReleaseWorkers) {
    g_release_workers.fetch_sub(1);
    release(object);
    return;
  }
  auto worker = rk::platform::try_spawn_thread({.name = "rk-release"}, [object, release] {
    release(object);
    // Lowered only after the release, so a worker counts as alive until its object is gone.
    g_release_workers.fetch_sub(1);
  });
  if (!worker) {
    // The body never ran: release here.
    g_release_workers.fetch_sub(1);
    release(object);
    return;
  }
  worker->detach();
}

}  // namespace detail

}  // namespace rk::media
