#pragma once
// The services every media reader shares: FFmpeg's one-time set-up, the video diagnostics
// switch, and the release of slow-to-close readers on short-lived workers.
//
//   media_startup_once();                 // before the first FFmpeg call of a thread body
//   release_off_thread(std::move(reader));  // closes it elsewhere, or here when 8 are busy
//
// Every function may be called from any thread. The only shared state is the once-guards and
// the count of live release workers (an atomic).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace rk::media {

// Runs once per process, whoever calls first (concurrent first callers wait): FFmpeg prints
// nothing below fatal errors. FFmpeg needs no other start-up and is never shut down.
void media_startup_once();

// RK_VIDEO_DIAG, read once: on when the variable is set (the empty value too), its value is
// valid UTF-8 and it is not exactly "0".
bool video_diag_enabled();
bool video_diag_value_enables(const std::optional<std::string>& value);

// At most this many release workers are alive at once; a release beyond runs inline.
inline constexpr std::int64_t kMaxReleaseWorkers = 8;

// The release workers alive now.
std::int64_t release_workers_alive();

namespace detail {
// Runs release(object) on a new "rk-release" worker, or inline when kMaxReleaseWorkers are alive or
// the system refuses the thread; the counter never stays raised.
void release_elsewhere(void* object, void (*release)(void*));
}  // namespace detail

// Destroys the object on a release worker: closing a demuxer and its decoder threads can take a
// while, and that wait belongs on no decoding or user-facing thread.
template <class T>
void release_off_thread(T object) {
  auto* owned = new T(std::move(object));
  detail::release_elsewhere(owned, [](void* p) { delete static_cast<T*>(p); });
}

}  // namespace rk::media
