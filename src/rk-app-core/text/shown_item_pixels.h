#pragma once
// The item as the user sees it, for the workers that read it (text recognition, descriptions):
// decoded at full size (never an embedded preview), made RGBA8 and turned by the view rotation.
// Runs on the caller's thread; the item is read through the shared, thread-safe source.

#include <atomic>
#include <cstdint>
#include <expected>

#include "rk-app-core/engine/item_images.h"
#include "rk-decode/decode_error.h"
#include "rk-platform/job_threads.h"
#include "rk-source/item_source.h"

namespace rk::app {

// rotation: clockwise quarter turns (taken modulo 4). The decoded image is released before the
// pixels are turned. A raised stop flag cuts the image decode ("cancelled") or a video's poster
// search short; the caller drops what comes back then.
std::expected<Rgba8Buffer, rk::decode::DecodeError> load_shown_pixels(
    const rk::source::ItemSource& source, std::uint64_t item, std::uint8_t rotation,
    const std::atomic<bool>& stop = rk::platform::kNeverStopped);

}  // namespace rk::app
