#pragma once
// The desktop's scale (desktop_scale.h) on an X display. Internal to rk-platform: the window
// layer reads it for each window it opens and the event loop follows its changes. Main thread
// only (the thread that owns SDL's display connection).

#include <X11/Xlib.h>

union SDL_Event;

namespace rk::platform {

// The scale now: GDK_SCALE from the environment, the X resources from the root window.
float read_desktop_scale(Display* display);

// Has the display tell of changes of the X resources (a PropertyNotify of the root window's
// RESOURCE_MANAGER), delivered through SDL as window-manager events. Idempotent.
void watch_desktop_scale(Display* display);

// True for the event that tells that the X resources changed; its display when so.
Display* desktop_scale_announcement(const SDL_Event& event);

// The key of the window's scale in SDL's data of the window: a float* owned by the GlWindow,
// which the event loop sets when the scale changes.
inline constexpr const char* kWindowScaleKey = "rk-scale";

}  // namespace rk::platform
