#pragma once
// A window's surface: frames drawn into the surface's frame texture are copied onto the window's
// framebuffer at its top-left corner and shown by swapping the window's buffers. The present
// modes are the swap intervals: Fifo waits for the vertical blank (1), Immediate does not (0).
// X11 windows are SDR: the surface offers 8-bit formats only.
//
// The window must outlive the surface, and its context must be current whenever the surface is
// used (the GPU device lives on the same context).

#include "gl_window.h"
#include "gpu_surface.h"

namespace rk::platform {

GpuSurface create_window_surface(GlWindow& window);

}  // namespace rk::platform
