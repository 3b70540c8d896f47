#pragma once
// A decoded picture on its way into a ring slot: the renderer takes a large picture in parts
// across frame ticks (RenderHost::upload_slot_step), and the job keeps the decode result, whose
// pixels the renderer reads until the last part, with what its landing decided.
//
// Main thread only.

#include <cstddef>
#include <cstdint>

#include "rk-app-core/engine/decode_result.h"
#include "rk-core/prefetch_ring.h"
#include "rk-render/render_host.h"

namespace rk::app {

struct SlotUploadJob {
  DecodeResult result;  // an Image result with its image
  rk::render::SlotIdentity identity;
  std::size_t slot = 0;
  std::uint64_t charge = 0;  // the bytes the ring books for the picture
  bool undersized = false;   // smaller than the viewport asks: not yet the sharp Fit
  // Over the item's resident preview (the preview's recorded bytes are given back when the
  // job is given up); else into `reservation`.
  bool upgrade = false;
  std::uint64_t previous_bytes = 0;
  rk::core::Reservation reservation;
  bool started = false;  // the renderer holds part of it
};

}  // namespace rk::app
