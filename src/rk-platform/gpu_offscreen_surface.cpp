/*
 * Starts the target with one format and two present modes, and hands scripted failures to
 * successive acquires, oldest first, until none are queued.
 */
#include "gpu_offscreen_surface.h"

namespace rk::platform {

OffscreenSurfaceTarget::OffscreenSurfaceTarget()
    : capabilities_{{TextureFormat::Rgba8Unorm},
                    {PresentMode::Fifo, PresentMode::Immediate},
                    {CompositeAlphaMode::Opaque}} {}

std::optional<SurfaceError> OffscreenSurfaceTarget::acquire_status() {
  if (failures_.empty()) return std::nullopt;
  const SurfaceError next = failures_.front();
  failures_.pop_front();
  return next;
}

}  // namespace rk::platform
