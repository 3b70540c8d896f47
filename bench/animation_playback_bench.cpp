// What a playing animation holds, on the viewer's own path (the animation worker's job, and for an
// animation too large to hold whole the window that brings its frames), each row beside the
// normal case in the same run:
// - normal: a small animated GIF (8 frames of 320 x 240), held whole;
// - dots: the 230 KB GIF of 10,000 one-pixel frames over a 4096 x 4096 screen, fitted into a
//   1280 x 735 picture area as in the viewer's default window, played for 300 frames.
// held_MiB is the peak of what the core holds (each frame's footprint, the frames on their way,
// what making and showing frames takes); growth_MiB is how far the process's resident high-water
// mark rose over the row's work; the limit is 1536 MiB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "peak_growth.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-app-core/playback/media_jobs.h"
#include "rk-decode/animation_stream.h"
#include "rk-decode/gif_test_fixtures.h"

namespace {

using namespace rk::app;
namespace dt = rk::decode::testing;

constexpr rk::decode::ImageSize kPictureArea{1280, 735};
constexpr std::uint64_t kFramesPlayed = 300;

rk::source::Bytes normal_gif() {
  std::vector<dt::GifImage> frames;
  for (int i = 0; i < 8; ++i)
    frames.push_back(dt::solid(320, 240, static_cast<GifPixelType>(i % 3)));
  return dt::write_gif(320, 240, frames);
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

std::uint64_t frames_held(const rk::decode::Animation& anim) {
  std::uint64_t bytes = 0;
  for (const auto& frame : anim.frames)
    bytes += rk::decode::pixel_buffer_footprint(frame.pixels.size());
  return bytes;
}

void BM_AnimationHeld(benchmark::State& state) {
  const rk::source::Bytes bytes =
      state.range(0) == 0 ? normal_gif() : dt::scattered_dots_gif(4096, 10'000);
  const auto outline = rk::decode::outline_animation(bytes, kPictureArea);
  if (!outline || !*outline) {
    state.SkipWithError("no outline");
    return;
  }
  auto items = std::make_shared<testing::TestItemSource>(
      std::vector<testing::TestItem>{{"a.gif", bytes, std::nullopt, false}});
  std::uint64_t peak = 0;
  double growth_mib = 0;
  std::uint64_t played = 0;
  for (auto _ : state) {
    const rk::bench::PeakGrowth growth;
    auto [tx, rx] = rk::platform::Channel<AnimationJobResult>::unbounded();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([items, cancel, reply = std::move(tx)]() mutable {
      animation_decode_thread(items, 0, kPictureArea, cancel, std::move(reply));
    });
    auto result = rx.recv();
    if (!result || !*result) {
      state.SkipWithError("decode failed");
      worker.join();
      return;
    }
    PlayableAnimation playable = std::move(**result);
    auto& frames = playable.anim.frames;
    const auto held = [&] {
      const std::uint64_t on_the_way =
          playable.window ? playable.window->in_flight() * (*outline)->frame_bytes : 0;
      return frames_held(playable.anim) + on_the_way + (*outline)->working_bytes;
    };
    played = playable.window ? kFramesPlayed : frames.size();
    for (std::uint64_t i = 0; i < played; ++i) {
      const std::uint64_t index = i % frames.size();
      if (playable.window) {
        playable.window->want(frames, index);
        while (frames[index].pixels.empty()) {
          std::this_thread::yield();
          playable.window->receive(frames);
        }
      }
      benchmark::DoNotOptimize(frames[index].pixels.data());
      peak = std::max(peak, held());
    }
    playable = {};  // the window's end: the worker stops
    worker.join();
    growth_mib = std::max(growth_mib, growth.grown_mib());
  }
  state.counters["held_MiB"] = mib(peak);
  state.counters["growth_MiB"] = growth_mib;
  state.counters["whole_MiB"] = mib((*outline)->whole_bytes());
  state.counters["frames"] = static_cast<double>(played);
}
BENCHMARK(BM_AnimationHeld)
    ->ArgName("dots")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
