#pragma once
// The choices made for the main window's surface: its format (HDR half floats only on an HDR
// output), its present mode (with RK_PRESENT_FIFO), and the HDR output query. X11 outputs are
// SDR: the query always reports an SDR output at 80 nits, so HDR output is reached only by a
// renderer built with an HDR setup (off screen).

#include <optional>
#include <span>
#include <string_view>

#include "rk-platform/gpu_surface.h"

namespace rk::render {

struct HdrOutputInfo {
  float sdr_white_nits = 80.0f;  // 200 on an HDR10 output
  float edr_headroom = 0.0f;     // always 0 from the query
  bool hdr = false;
};

HdrOutputInfo query_hdr_output();

// Fifo when RK_PRESENT_FIFO is exactly "1" (read at every call); else Mailbox when offered and
// the back end is not OpenGL ("Gl"); else Fifo when offered, else the first offered mode; Fifo
// when none is offered.
platform::PresentMode choose_present_mode(std::span<const platform::PresentMode> offered,
                                          std::string_view backend);

struct SurfaceFormatChoice {
  platform::TextureFormat format;
  bool hdr_surface = false;
};

// Rgba16Float on an HDR output that offers it; otherwise the first offered Rgba8Unorm (the
// 8-bit unorm formats in the surface's order), failing that the first format that is not
// sRGB-encoded, failing that the first offered format. None when nothing is offered.
std::optional<SurfaceFormatChoice> choose_surface_format(
    std::span<const platform::TextureFormat> offered, bool hdr_output);

}  // namespace rk::render
