// AppCore's animated pictures: the decode worker of an animated image and the motion stream of a
// Live Photo (started, polled, cancelled), the frames kept ready for the item on screen, the
// AnimationState installed from them, its clock on the frame tick, the window that brings the
// frames of an animation too large to hold whole, the automatic decode 250 ms after an animated
// still is shown, and the Live Photo's still returning after its motion.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-platform/thread.h"

namespace rk::app {

namespace {

// The pixel buffer is moved, not copied, and the clip's frame duration becomes the delay, so
// motion frames are timed like those of any other animation.
rk::decode::AnimationFrame animation_frame(rk::media::MotionFrame frame) {
  return {.pixels = std::move(frame.pixels),
          .delay = frame.duration,
          .width = frame.width,
          .height = frame.height};
}

// A Live Photo's frames as an Animation, described by the stream's header.
rk::decode::Animation live_photo_animation(std::vector<rk::decode::AnimationFrame> frames,
                                           const rk::media::MotionHeader& header,
                                           std::uint32_t loop_count, bool truncated) {
  // Size, colour and label come from the stream's header, but the loop count and the truncated
  // mark arrive with its MotionDone. A caller that starts before then passes 0 and false.
  rk::decode::Animation anim;
  anim.frames = std::move(frames);
  anim.format_label = header.format_label;
  anim.colour = header.colour;
  anim.width = header.width;
  anim.height = header.height;
  anim.loop_count = loop_count;
  anim.truncated = truncated;
  return anim;
}

}  // namespace

// An answer counts while its origin still holds the newest serial, the epoch has not changed and
// its item is still on screen. Cancelling is just a request, so a late answer has to be recognised
// here.
bool AppCore::worker_is_current(const WorkerOrigin& origin) const {
  return origin.serial == playback_serial && origin.epoch == epoch && displayed == origin.item;
}

// Starting one worker ends whichever of the two kinds was running, and the raised serial makes
// older origins fail worker_is_current. The cancel flag is shared, so it stays valid for the
// thread after the core has dropped its slot.
WorkerOrigin AppCore::next_worker_origin(std::uint64_t item, StartMode mode, std::int32_t step) {
  cancel_animation_workers();
  ++playback_serial;
  return {.mode = mode,
          .step = step,
          .cancel = std::make_shared<std::atomic<bool>>(false),
          .serial = playback_serial,
          .item = item,
          .epoch = epoch};
}

void AppCore::spawn_animation_worker(std::uint64_t item, StartMode mode, std::int32_t step) {
  // The Live Photo path leaves before an origin is made here, because the producer makes its own;
  // two would raise the serial twice.
  if (live_photo_companion(item)) {
    spawn_live_photo_producer(item, mode, step);
    return;
  }
  WorkerOrigin origin = next_worker_origin(item, mode, step);
  std::optional<rk::decode::ImageSize> hint;
  if (fit_wanted()) hint = rk::decode::ImageSize{fit_viewport->width, fit_viewport->height};
  auto [tx, rx] = rk::platform::Channel<AnimationJobResult>::unbounded();
  auto thread = rk::platform::try_spawn_thread(
      {.name = "rk-animation"},
      [items = source, item, hint, cancel = origin.cancel, reply = std::move(tx)]() mutable {
        // The thread works from what it captured, with no pointer to the core, and answers through
        // the channel. That is what lets it run detached.
        animation_decode_thread(std::move(items), item, hint, std::move(cancel), std::move(reply));
      });
  // Without a thread the channel closes at once and the next poll drops the worker.
  if (thread) thread->detach();
  animation_worker.emplace(AnimationWorker{std::move(rx), std::move(origin)});
  // A decode ahead of time does not mark the item as playing; play and step do, even before the
  // first frame is there.
  if (mode != StartMode::Prepare) playing_item = displayed;
}

void AppCore::spawn_live_photo_producer(std::uint64_t item, StartMode mode, std::int32_t step) {
  WorkerOrigin origin = next_worker_origin(item, mode, step);
  const auto clip = live_photo_companion(item);
  if (!clip) return;
  std::optional<rk::decode::ImageSize> viewport;
  if (fit_wanted()) viewport = rk::decode::ImageSize{fit_viewport->width, fit_viewport->height};
  auto [tx, rx] = rk::platform::Channel<LiveMotionMessage>::unbounded();
  auto thread = rk::platform::try_spawn_thread(
      {.name = "rk-live-motion"}, [clip = *clip, side = live_photo_longest_side(viewport),
                                   cancel = origin.cancel, reply = std::move(tx)]() mutable {
        motion_producer_thread(clip, side, std::move(cancel), std::move(reply));
      });
  // Without a thread this channel closes as well, but here the poll reports it as a failure, with
  // a toast unless the mode is Prepare.
  if (thread) thread->detach();
  live_photo_stream.emplace(LivePhotoStream{.messages = std::move(rx), .origin = std::move(origin)});
  if (mode != StartMode::Prepare) playing_item = displayed;
}

// The flags are set before the slots are emptied, since the slots hold the core's way to reach
// them. Nothing waits for the detached threads to stop.
void AppCore::cancel_animation_workers() {
  if (animation_worker) animation_worker->origin.cancel->store(true);
  if (live_photo_stream) live_photo_stream->origin.cancel->store(true);
  animation_worker.reset();
  live_photo_stream.reset();
}

// Replaces whatever was prepared before and shows none of it. An open Details page is redrawn, as
// the frames may now be known.
void AppCore::keep_prepared(rk::decode::Animation anim, std::uint64_t item, bool live_photo,
                            std::optional<FrameWindow> window) {
  prepared_animation.emplace(
      PreparedAnimation{std::move(anim), item, live_photo, std::move(window)});
  if (inspector_page == kInspectorDetails) queue_refresh_overlay(shell_requests);
}

void AppCore::poll_animation_worker() {
  if (!animation_worker) return;
  // The receive does not block: with no answer yet the worker stays in its slot for the next poll,
  // and a closed channel without an answer clears it quietly.
  auto result = animation_worker->results.try_recv();
  if (!result) {
    if (result.error() == rk::platform::RecvError::Disconnected) animation_worker.reset();
    return;
  }
  // The origin is taken out first because the reset destroys it. The slot is then free whatever
  // the outcome, and an outdated answer ends here without a message or a toast.
  const WorkerOrigin origin = std::move(animation_worker->origin);
  animation_worker.reset();
  if (!worker_is_current(origin)) return;
  if (!*result) {
    diag() << fmt::format("animation decode failed for item {}: {}\n", origin.item,
                          result->error());
    // Remembering the item keeps autostart_animation from decoding it again on the next tick. The
    // toast is kept for a play or a step, as nobody asked for a Prepare.
    animation_failed_item = origin.item;
    if (origin.mode != StartMode::Prepare) show_toast("Can't play this animation", ToastIcon::None);
    return;
  }
  PlayableAnimation& playable = **result;
  switch (origin.mode) {
    case StartMode::PlayNow:
      install_animation(std::move(playable.anim), true, 0, false, std::move(playable.window));
      start_live_photo_audio(origin.item);
      break;
    case StartMode::StepBy:
      install_animation(std::move(playable.anim), false, origin.step, false,
                        std::move(playable.window));
      break;
    case StartMode::Prepare:
      keep_prepared(std::move(playable.anim), origin.item, false, std::move(playable.window));
      break;
  }
}

void AppCore::poll_animation_windows() {
  // A false from receive means the window's decoder failed. Prepared frames are dropped without a
  // toast, while the same failure in the animation on screen is toasted below and brings the still
  // back.
  if (prepared_animation && prepared_animation->window &&
      !prepared_animation->window->receive(prepared_animation->anim.frames)) {
    diag() << fmt::format("animation decode failed for item {}: {}\n", prepared_animation->item,
                          *prepared_animation->window->failure());
    animation_failed_item = prepared_animation->item;
    prepared_animation.reset();
  }
  if (!animation || !animation->window) return;
  if (!animation->window->receive(animation->anim.frames)) {
    diag() << fmt::format("animation decode failed for item {}: {}\n", displayed.value_or(0),
                          *animation->window->failure());
    animation_failed_item = displayed;
    animation.reset();
    animation_shown_at.reset();
    show_toast("Can't play this animation", ToastIcon::None);
    represent_still();
    return;
  }
  // A frame cut away by the decoder's early end is never coming: the last one stands in.
  if (animation->index >= animation->anim.frames.size()) {
    // With 40 frames left and the index at 57, the index becomes 39. Clearing the shown time lets
    // the check below put that frame up.
    animation->index = animation->anim.frames.size() - 1;
    animation_shown_at.reset();
  }
  // The frame on screen was still on its way: it goes up as soon as it lands.
  if (!animation_shown_at && !animation->anim.frames[animation->index].pixels.empty()) {
    show_animation_frame();
  }
}

void AppCore::poll_live_photo_stream() {
  if (!live_photo_stream) return;
  if (!worker_is_current(live_photo_stream->origin)) {
    cancel_animation_workers();
    return;
  }
  // All waiting messages are taken out before any is handled, because handling one can empty
  // live_photo_stream and with it the channel being read.
  std::vector<LiveMotionMessage> messages;
  bool closed = false;
  for (;;) {
    auto message = live_photo_stream->messages.try_recv();
    if (!message) {
      closed = message.error() == rk::platform::RecvError::Disconnected;
      break;
    }
    messages.push_back(std::move(*message));
  }
  for (LiveMotionMessage& message : messages) {
    // MotionDone and a failure both empty the slot, so whatever follows them in the batch is
    // ignored.
    if (!live_photo_stream) return;
    LivePhotoStream& stream = *live_photo_stream;
    if (auto* header = std::get_if<rk::media::MotionHeader>(&message)) {
      stream.header = *header;
    } else if (auto* frame = std::get_if<rk::media::MotionFrame>(&message)) {
      if (!stream.playing) {
        stream.pending.push_back(animation_frame(std::move(*frame)));
        // Tried after each frame until the header and a frame are both in, then motion starts
        // while the rest still decodes. In the other modes the frames gather in pending until
        // MotionDone.
        if (stream.origin.mode == StartMode::PlayNow) begin_live_photo_playback();
      } else if (animation) {
        animation->anim.frames.push_back(animation_frame(std::move(*frame)));
      }
    } else if (auto* done = std::get_if<rk::media::MotionDone>(&message)) {
      finish_live_photo_stream(*done);
    } else {
      report_animation_failure(std::move(std::get<LiveMotionFailed>(message).text));
    }
  }
  // A closed channel is judged after its last messages: a stream that ended properly has already
  // emptied the slot, so this catches a worker that went without a word.
  if (live_photo_stream && closed) report_animation_failure("Live Photo stream worker vanished");
}

void AppCore::finish_live_photo_stream(const rk::media::MotionDone& done) {
  LivePhotoStream stream = std::move(*live_photo_stream);
  live_photo_stream.reset();
  if (stream.playing) {
    // The motion has been playing with a loop count of 0; the real count is known only now that
    // the last frame is in.
    if (animation) complete_live_photo(*animation, done.loop_count);
    if (done.truncated) show_toast("Animation truncated", ToastIcon::None);
    return;
  }
  if (!stream.header || stream.pending.empty()) return;
  auto anim = live_photo_animation(std::move(stream.pending), *stream.header, done.loop_count,
                                   done.truncated);
  switch (stream.origin.mode) {
    case StartMode::PlayNow:
      install_animation(std::move(anim), true, 0, true);
      start_live_photo_audio(stream.origin.item);
      break;
    // A step waits for the whole clip, since a step of -1 from the start wraps to the last frame.
    case StartMode::StepBy:
      install_animation(std::move(anim), false, stream.origin.step, true);
      break;
    case StartMode::Prepare:
      keep_prepared(std::move(anim), stream.origin.item, true);
      break;
  }
}

void AppCore::begin_live_photo_playback() {
  if (!live_photo_stream) return;
  LivePhotoStream& stream = *live_photo_stream;
  if (stream.playing || !stream.header || stream.pending.empty()) return;
  // From here on the poll appends frames straight to the animation, and further calls return
  // early, so the motion and its sound start once per stream.
  stream.playing = true;
  animation = begin_live_photo(
      live_photo_animation(std::exchange(stream.pending, {}), *stream.header, 0, false));
  show_animation_frame();
  start_live_photo_audio(stream.origin.item);
}

void AppCore::report_animation_failure(std::string text) {
  if (!live_photo_stream) return;
  if (!live_photo_stream->playing) {
    diag() << fmt::format("live photo stream failed: {}\n", text);
    animation_failed_item = live_photo_stream->origin.item;
    if (live_photo_stream->origin.mode != StartMode::Prepare) {
      show_toast("Can't play this animation", ToastIcon::None);
    }
  } else if (animation) {
    // The frames received so far play out once.
    complete_live_photo(*animation, 1);
  }
  live_photo_stream.reset();
}

void AppCore::install_animation(rk::decode::Animation anim, bool playing, std::int32_t step,
                                bool live_photo, std::optional<FrameWindow> window) {
  // Read before the move below, which leaves anim without dependable contents.
  const bool truncated = anim.truncated;
  animation = rk::app::install_animation(std::move(anim), playing, step);
  animation->live_photo = live_photo;
  // The window has to be in place before the frame is shown, because show_animation_frame asks it
  // for the frames around the index.
  animation->window = std::move(window);
  show_animation_frame();
  if (truncated) show_toast("Animation truncated", ToastIcon::None);
}

void AppCore::show_animation_frame() {
  if (!animation) return;
  rk::decode::Animation& anim = animation->anim;
  if (animation->window) animation->window->want(anim.frames, animation->index);
  // A frame of a window not there yet leaves the one before on screen and the clock stopped:
  // the window's poll shows it when it lands.
  if (animation->index < anim.frames.size() && anim.frames[animation->index].pixels.empty()) {
    animation_shown_at.reset();
    return;
  }
  if (render_host && animation->index < anim.frames.size()) {
    const rk::decode::AnimationFrame& frame = anim.frames[animation->index];
    render_host->upload_image(std::span<const std::uint8_t>(frame.pixels.data(), frame.pixels.size()),
                              frame.width, frame.height, anim.colour, false, 1.0f);
  }
  // The frame's time on screen counts from the tick's frame_time, not from a clock read here, so
  // playback follows an injected clock exactly.
  animation_shown_at = frame_time;
  render_frame();
  if (inspector_page == kInspectorDetails && !panels_hidden) queue_refresh_overlay(shell_requests);
}

std::optional<Instant> AppCore::advance_animation() {
  if (!animation) return std::nullopt;
  const AnimationTick tick = rk::app::advance_animation(*animation, animation_shown_at, frame_time);
  if (tick.show) show_animation_frame();
  // The first deadline stands; later ticks of the finished motion cannot push the still's return
  // back.
  if (tick.still_returns_at && !live_photo_end_at) live_photo_end_at = tick.still_returns_at;
  return tick.wake;
}

void AppCore::tick_live_photo_end() {
  if (!due(live_photo_end_at)) return;
  // Cleared so that this runs once. The animation goes before the still is presented; with the
  // motion finished at T, the still is back at T + 450 ms.
  live_photo_end_at.reset();
  animation.reset();
  animation_shown_at.reset();
  shell_requests.push_back(shell::StopLivePhotoAudio{});
  represent_still();
}

void AppCore::represent_still() {
  if (!displayed) return;
  // A still that is in the ring in the wanted form is presented at once; otherwise it is loaded
  // synchronously.
  if (const auto slot = ring.lookup(*displayed, wanted_rep())) {
    present_slot(*displayed, *slot);
  } else {
    load_current_sync();
  }
}

std::optional<Instant> AppCore::autostart_animation() {
  if (animation || animation_worker || live_photo_stream || !displayed) return std::nullopt;
  const std::uint64_t item = *displayed;
  // While a navigation is under way target and displayed differ, and an item may be displayed
  // before its still is shown; neither starts a decode.
  if (target != displayed || !is_shown(item)) return std::nullopt;
  if (prepared_animation && prepared_animation->item == item) return std::nullopt;
  // A decode that failed is not retried every tick; play asks again.
  if (animation_failed_item == item) return std::nullopt;
  if (!is_animated_item(item)) return std::nullopt;
  // With the still up at T, a tick at T + 249 ms returns the time to come back, and one at T + 250
  // ms goes on to start the decode. Asked after the item is known to animate, so a plain still
  // causes no wake.
  if (const auto wait = autostart_wait(shown_at, frame_time)) return wait;
  spawn_animation_worker(item, StartMode::Prepare, 0);
  return std::nullopt;
}

}  // namespace rk::app
