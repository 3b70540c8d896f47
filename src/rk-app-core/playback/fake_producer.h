#pragma once
// Test-only: the producer's side of a VideoSession, scripted by a test: it counts the commands
// the session sends and sends the messages the test asks for.

#include <vector>

#include "rk-app-core/engine/shell_request.h"
#include "rk-app-core/playback/video_session.h"

namespace rk::app::testing {

using namespace std::chrono_literals;
using playback::Duration;
using rk::media::CreditCommand;
using rk::media::SeekCommand;
using rk::media::VideoPixelFormat;

inline constexpr std::uint64_t kId = 7;

// How many requests of kind T are queued.
template <class T>
int count_of(const ShellRequestQueue& requests) {
  int n = 0;
  for (const auto& r : requests) n += std::holds_alternative<T>(r);
  return n;
}

// The producer's side of a session: counts the commands and sends what a test scripts.
struct FakeProducer {
  DecoderEnds ends;

  std::uint64_t take_credits() {
    std::uint64_t credits = 0;
    while (auto command = ends.commands.try_recv()) {
      if (std::holds_alternative<CreditCommand>(*command)) ++credits;
      if (auto* seek = std::get_if<SeekCommand>(&*command)) seeks.push_back(*seek);
      if (std::holds_alternative<rk::media::StopCommand>(*command)) ++stops;
    }
    return credits;
  }
  void header(std::optional<Duration> duration, bool has_audio = false,
              std::uint64_t frame_bytes = 0, std::uint64_t session = kId) {
    ends.frames.send(rk::media::ProducerHeader{.duration = duration,
                                               .session = session,
                                               .frame_bytes = frame_bytes,
                                               .has_audio = has_audio});
  }
  void frame(Duration time, std::uint64_t generation = 0, std::uint32_t w = 2,
             std::uint32_t h = 2, VideoPixelFormat format = VideoPixelFormat::Rgba8,
             std::size_t bytes = 0, std::uint64_t session = kId) {
    rk::media::ProducerFrame frame;
    frame.pixels.resize(bytes ? bytes : std::size_t{w} * h * 4);
    frame.time = time;
    frame.session = session;
    frame.generation = generation;
    frame.width = w;
    frame.height = h;
    frame.format = format;
    ends.frames.send(std::move(frame));
  }
  void end(std::uint64_t generation = 0) {
    ends.frames.send(rk::media::ProducerEnd{kId, generation});
  }

  std::vector<SeekCommand> seeks{};
  int stops = 0;
};

}  // namespace rk::app::testing
