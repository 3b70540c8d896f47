#pragma once
// The glides of held zoom and pan keys: a held key moves the view smoothly, slowly at first and
// faster the longer it is held, at the same pace whatever the frame rate. A late frame moves the
// view by at most 0.1 s worth, so a stalled loop never makes it jump.

#include <chrono>

namespace rk::app {

// The zoom factor of one frame: the rate (natural-log units a second) grows from 0.09 to 1.47
// over the first 1.4 s the key is held; `direction` is +1 (in) or -1 (out). `held` is the time
// since the glide started, `frame` the time since its last frame.
float zoom_glide_factor(std::chrono::nanoseconds held, std::chrono::nanoseconds frame,
                        int direction);

// The pan distance of one frame in pixels: the speed grows from 85 to 1,800 pixels a second over
// the first 1.4 s.
float pan_glide_distance(std::chrono::nanoseconds held, std::chrono::nanoseconds frame);

// A held Left or Right over a fitting video seeks again after this long.
inline constexpr std::chrono::milliseconds kHeldSeekRepeat{200};

}  // namespace rk::app
