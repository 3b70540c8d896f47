/*
 * Builds an AnimationState and moves it along by a time the caller passes in, so nothing here
 * reads a clock. One of two functions makes the state, then repeated ticks change its index and
 * loop count and report when the next tick is due. Streamed frames must all be appended before the
 * stream is marked complete, since the last index is taken from the frame count.
 */
#include "rk-app-core/playback/animation_state.h"

namespace rk::app {

using Instant = std::chrono::steady_clock::time_point;

std::uint64_t wrap_frame_index(std::int64_t index, std::size_t count) {
  if (count == 0) return 0;
  const auto n = static_cast<std::int64_t>(count);
  // % keeps the sign of the dividend: for -1 of 3 it gives -1, adding 3 gives 2, and the outer %
  // turns a sum of 3 back into 0.
  return static_cast<std::uint64_t>(((index % n) + n) % n);
}

AnimationState install_animation(rk::decode::Animation anim, bool playing, std::int32_t step) {
  AnimationState state;
  // Read before the move below, which may leave anim without frames.
  const std::size_t count = anim.frames.size();
  state.anim = std::move(anim);
  if (step != 0) {
    state.playing = false;
    state.index = wrap_frame_index(step, count);
  } else {
    state.playing = playing;
  }
  return state;
}

AnimationState begin_live_photo(rk::decode::Animation first_frames) {
  AnimationState state;
  state.anim = std::move(first_frames);
  state.anim.loop_count = 0;
  state.anim.truncated = false;
  state.live_photo = true;
  state.playing = true;
  state.complete = false;
  return state;
}

namespace {

// loops_done > loop_count - 1 in unsigned 32-bit: a loop count of 0 never finishes.
bool all_loops_done(const AnimationState& state) {
  // For a count of 2, the first arrival tests 1 > 1 and plays on; the second tests 2 > 1 and
  // finishes.
  return state.loops_done > static_cast<std::uint32_t>(state.anim.loop_count - 1u);
}

bool on_last_frame(const AnimationState& state) {
  return state.index + 1 == state.anim.frames.size();
}

}  // namespace

AnimationTick advance_animation(AnimationState& state, std::optional<Instant> shown_at,
                                Instant now) {
  AnimationTick tick;
  const auto elapsed =
      shown_at && now > *shown_at ? now - *shown_at : std::chrono::steady_clock::duration::zero();
  const std::size_t count = state.anim.frames.size();
  if (state.playing && !state.finished && count >= 2 &&
      elapsed >= state.anim.frames[state.index].delay) {
    // One tick moves one frame at most, however late it comes.
    if (state.index + 1 < count) {
      ++state.index;
      if (on_last_frame(state) && state.complete) {
        ++state.loops_done;
        state.finished = all_loops_done(state);
      }
    } else if (state.complete) {
      state.index = 0;
    }
    tick.show = true;
    // Changes only the local copy, so that wake below counts from the new frame.
    shown_at = now;
  }
  if (state.finished) {
    if (state.live_photo) tick.still_returns_at = now + kLivePhotoStillDelay;
    return tick;
  }
  if (!state.playing || count == 0) return tick;
  tick.wake = shown_at.value_or(now) + state.anim.frames[state.index].delay;
  return tick;
}

void complete_live_photo(AnimationState& state, std::uint32_t loop_count) {
  state.anim.loop_count = loop_count;
  state.complete = true;
  // A clock already waiting on the last frame has no arrival left to count, so the loop is counted
  // here.
  if (on_last_frame(state) && !state.finished) {
    ++state.loops_done;
    state.finished = all_loops_done(state);
  }
}

void step_animation(AnimationState& state, std::int32_t step) {
  state.playing = false;
  state.finished = false;
  state.loops_done = 0;
  state.index = wrap_frame_index(static_cast<std::int64_t>(state.index) + step,
                                 state.anim.frames.size());
}

void restart_animation(AnimationState& state) {
  state.loops_done = 0;
  state.index = 0;
  state.playing = true;
  state.finished = false;
}

std::optional<Instant> autostart_wait(std::optional<Instant> presented_at, Instant now) {
  if (presented_at && now < *presented_at + kAnimationAutostartDelay) {
    return *presented_at + kAnimationAutostartDelay;
  }
  return std::nullopt;
}

}  // namespace rk::app
