#pragma once
// The body of a playing video's decoding thread. It opens the video, sends one header, then
// decodes frames only against credits from the session and sends each; a seek decodes forward
// when the target lies at most 5 s ahead of the last frame ("HOP") and re-opens the reader
// otherwise ("recreate"). A frame that is already late for the session's clock when it is
// decoded is passed over before its conversion (at most for a second at a time, so the picture
// keeps moving), and a decoder that is behind skips the frames no other frame refers to. Frames are RGBA8, or planar NV12 / P010 on the branch for high pixel
// rates (hardware_choice.h) and for HDR sources when the renderer takes P010.
//
//   auto [frames_tx, frames_rx] = Channel<ProducerMessage>::unbounded();
//   auto [commands_tx, commands_rx] = Channel<DecoderCommand>::unbounded();
//   spawn_thread({.name = "rk-video"}, [=] { run_video_producer(request, frames_tx, commands_rx);
//   });
//
// It shares nothing with the session but the two channels, and returns on Stop, when either
// end is gone, or after its Failed message (always the last).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rk-media/media_source.h"
#include "rk-media/producer_messages.h"
#include "rk-media/video_playhead.h"
#include "rk-media/video_reader.h"
#include "rk-platform/channel.h"

namespace rk::media {

struct ProducerRequest {
  MediaSource source;
  std::optional<FrameSize> fit;  // the box the frames fit in; none for the native size
  std::uint64_t session = 0;
  std::uint64_t generation = 0;  // stamped until the first seek
  bool planar_ok = false;        // planar frames allowed (gates P010 only)
  bool p010_ok = false;          // the renderer samples P010
  // The session's clock; none: no frame is ever late.
  std::shared_ptr<const VideoPlayhead> playhead{};
};

void run_video_producer(ProducerRequest request, rk::platform::Sender<ProducerMessage> frames,
                        rk::platform::Receiver<DecoderCommand> commands);

// The seek diagnostic's duration form: the largest of s, ms, µs, ns in which it is at least 1,
// with as many decimals as it needs ("1.5ms", "2s", "0ns").
std::string debug_duration_text(std::chrono::nanoseconds duration);

}  // namespace rk::media
