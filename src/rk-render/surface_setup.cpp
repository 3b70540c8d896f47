/*
 * Picks how the window's surface presents and stores its pixels from what the surface offers. Both
 * choosers try a fixed order of preferences and end at the first entry offered; they keep no state
 * between calls. An empty offer gives Fifo from one and no value from the other.
 */
#include "rk-render/surface_setup.h"

#include <algorithm>

#include "rk-platform/env.h"

namespace rk::render {

using platform::PresentMode;
using platform::TextureFormat;

HdrOutputInfo query_hdr_output() { return {}; }

PresentMode choose_present_mode(std::span<const PresentMode> offered, std::string_view backend) {
  const auto has = [&](PresentMode mode) {
    return std::find(offered.begin(), offered.end(), mode) != offered.end();
  };
  const bool forced_fifo = platform::env_value("RK_PRESENT_FIFO") == "1";
  if (!forced_fifo && has(PresentMode::Mailbox) && backend != "Gl") return PresentMode::Mailbox;
  // The empty test must stay ahead of front(), which needs at least one element.
  if (has(PresentMode::Fifo) || offered.empty()) return PresentMode::Fifo;
  return offered.front();
}

std::optional<SurfaceFormatChoice> choose_surface_format(std::span<const TextureFormat> offered,
                                                         bool hdr_output) {
  if (offered.empty()) return std::nullopt;
  const auto first = [&](auto&& wanted) -> std::optional<TextureFormat> {
    const auto found = std::find_if(offered.begin(), offered.end(), wanted);
    if (found == offered.end()) return std::nullopt;
    return *found;
  };
  if (hdr_output && first([](TextureFormat f) { return f == TextureFormat::Rgba16Float; })) {
    return SurfaceFormatChoice{TextureFormat::Rgba16Float, true};
  }
  if (auto unorm = first([](TextureFormat f) { return f == TextureFormat::Rgba8Unorm; })) {
    return SurfaceFormatChoice{*unorm, false};
  }
  // This can pick half floats on an SDR output too: {Rgba8UnormSrgb, Rgba16Float} gives
  // Rgba16Float with hdr_surface false.
  if (auto plain = first([](TextureFormat f) { return f != TextureFormat::Rgba8UnormSrgb; })) {
    return SurfaceFormatChoice{*plain, false};
  }
  return SurfaceFormatChoice{offered.front(), false};
}

}  // namespace rk::render
