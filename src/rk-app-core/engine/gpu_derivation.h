#pragma once
// The two GPU derivations the engine asks of the renderer, with the engine's derivation
// settings (RK_DERIVE_KERNEL lobes, RK_DERIVE_MIP_BIAS): the sharpen of a displayed preview from
// its resident Original, and a Fit made from a ring slot or from the picture on screen. Each
// answers the derived texture's bytes and size, or none when the renderer declines.
//
// Main thread only, like the renderer.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "rk-render/render_host.h"

namespace rk::app {

std::optional<rk::render::DerivedFit> request_gpu_sharpen(
    rk::render::RenderHost& host, std::size_t original_slot, std::size_t fit_slot,
    std::uint32_t box_width, std::uint32_t box_height, const rk::render::SlotIdentity& identity);

// `from_ring` false derives from the renderer's held picture (the one on screen).
std::optional<rk::render::DerivedFit> request_gpu_fit(rk::render::RenderHost& host, bool from_ring,
                                                      std::size_t source_slot, std::size_t fit_slot,
                                                      std::uint32_t box_width,
                                                      std::uint32_t box_height,
                                                      const rk::render::SlotIdentity& identity);

}  // namespace rk::app
