/*
 * Forwards fit derivations to the render host and fills in the kernel and mip bias from the engine
 * flags, so both entry points derive with the same settings.
 */
#include "rk-app-core/engine/gpu_derivation.h"

#include "rk-app-core/engine/engine_flags.h"

namespace rk::app {

std::optional<rk::render::DerivedFit> request_gpu_sharpen(
    rk::render::RenderHost& host, std::size_t original_slot, std::size_t fit_slot,
    std::uint32_t box_width, std::uint32_t box_height, const rk::render::SlotIdentity& identity) {
  // Sharpening is a fit whose source is a ring slot, so from_ring is fixed to true and
  // original_slot is passed on as the source.
  return request_gpu_fit(host, true, original_slot, fit_slot, box_width, box_height, identity);
}

std::optional<rk::render::DerivedFit> request_gpu_fit(rk::render::RenderHost& host, bool from_ring,
                                                      std::size_t source_slot, std::size_t fit_slot,
                                                      std::uint32_t box_width,
                                                      std::uint32_t box_height,
                                                      const rk::render::SlotIdentity& identity) {
  return host.derive_fit(from_ring, source_slot, fit_slot, box_width, box_height, derive_kernel(),
                         derive_mip_bias(), identity);
}

}  // namespace rk::app
