#pragma once
// The animated image or Live Photo motion playing in AppCore, and its clock. An animation's
// frames advance by their own delays; each arrival at the last frame of a complete animation
// counts a loop, and after `loop_count` of them (0: never) it stays finished on its last frame.
// A Live Photo's frames arrive while it plays: until its stream ends (`complete` false) it waits
// on its last frame instead of wrapping. A finished Live Photo gives way to its still picture
// 450 ms later.
//
//   AnimationState state = install_animation(std::move(anim), true, 0);
//   each tick: auto step = advance_animation(state, shown_at, now);
//              if (step.show) { upload frame state.index; shown_at = now; }
//
// Plain values on the main thread; every function takes the current time.

#include <chrono>
#include <cstdint>
#include <optional>

#include "rk-app-core/playback/frame_window.h"
#include "rk-decode/animation.h"

namespace rk::app {

using namespace std::chrono_literals;

// An animated item's frames are decoded this long after its still is on screen.
inline constexpr std::chrono::nanoseconds kAnimationAutostartDelay = 250ms;
// A finished Live Photo's still returns this long after its last frame.
inline constexpr std::chrono::nanoseconds kLivePhotoStillDelay = 450ms;

struct AnimationState {
  // Every frame; those of an animation played from a window hold pixels only where the window
  // has them (the clock moves on regardless; the core shows a frame once it is there).
  rk::decode::Animation anim{};
  std::optional<FrameWindow> window{};
  bool live_photo = false;      // the motion of a Live Photo (kind 4)
  std::uint64_t index = 0;      // the frame on screen
  std::uint32_t loops_done = 0;
  bool playing = false;
  bool finished = false;
  bool complete = true;  // every frame is present
};

// index modulo count, taken non-negative (-1 is the last frame).
std::uint64_t wrap_frame_index(std::int64_t index, std::size_t count);

// A step other than 0 shows that frame paused; otherwise frame 0, playing as asked.
AnimationState install_animation(rk::decode::Animation anim, bool playing, std::int32_t step);
// A Live Photo's first frames, playing while the rest stream in.
AnimationState begin_live_photo(rk::decode::Animation first_frames);

struct AnimationTick {
  bool show = false;                          // a frame was (re)shown: upload state.index
  std::optional<std::chrono::steady_clock::time_point> wake;  // when the clock needs a tick
  // The still returns then (a Live Photo that has just finished).
  std::optional<std::chrono::steady_clock::time_point> still_returns_at;
};

// One tick of the animation clock. shown_at: when the current frame went on screen.
AnimationTick advance_animation(AnimationState& state,
                                std::optional<std::chrono::steady_clock::time_point> shown_at,
                                std::chrono::steady_clock::time_point now);

// The Live Photo stream ended: the frames are all there and it plays loop_count times.
void complete_live_photo(AnimationState& state, std::uint32_t loop_count);
// A frame step: paused, loops forgotten, the index moved (wrapping both ways).
void step_animation(AnimationState& state, std::int32_t step);
// play_pause on a finished animation: from frame 0 again.
void restart_animation(AnimationState& state);

// Whether the automatic decode may start at `now` for an item presented at `presented_at`: the
// deadline while it is too early, none when it may start.
std::optional<std::chrono::steady_clock::time_point> autostart_wait(
    std::optional<std::chrono::steady_clock::time_point> presented_at,
    std::chrono::steady_clock::time_point now);

}  // namespace rk::app
