// The main thread's longest stall while a picture goes onto the GPU: the application core with
// the real renderer on the headless GPU and the real decode pool, ticked as the shell's loop
// ticks it (every 16.7 ms), from opening one JPEG until it is on screen sharp and the engine is
// idle. The picture at the decoding limit (11000 x 11000, 484 MB of pixels) beside a normal
// 24-megapixel photo, both made by libjpeg-turbo at the start of the run, in Fit (the screen-sized
// picture shown, the Original kept for zooming) and in Original.
//
// Counters: upload_ms, the longest the main thread spent in one upload call (the stall the
// upload makes a key wait out); tick_ms, the longest frame tick of any kind, and render_ms, the
// longest frame drawn, beside it (a frame on the software rasteriser takes tens of milliseconds
// by itself); sharp_ms, from the open to the frame that shows the sharp picture; idle_ms, until
// the engine has nothing left to do. One renderer serves every session, and a first session
// that is not measured builds its pipelines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "gpu_bench_context.h"
#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_item_source.h"
#include "rk-decode/jpeg_encoder.h"
#include "rk-render/renderer.h"

namespace {

using namespace rk::app;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr std::uint32_t kWindowWidth = 1920, kWindowHeight = 1080;
constexpr auto kFrame = std::chrono::microseconds(16'667);

// A photo-like picture: smooth gradients with some detail, so that the JPEG is not trivially
// small.
rk::source::Bytes jpeg_of(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = px.data() + std::size_t(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      row[x * 4 + 0] = std::uint8_t(x * 255 / w);
      row[x * 4 + 1] = std::uint8_t(y * 255 / h);
      row[x * 4 + 2] = std::uint8_t((x ^ y) & 0x3f);
      row[x * 4 + 3] = 255;
    }
  }
  return rk::decode::encode_jpeg(px, w, h, 90).value();
}

const rk::source::Bytes& photo_24mp() {
  static const rk::source::Bytes bytes = jpeg_of(6000, 4000);
  return bytes;
}
const rk::source::Bytes& at_the_limit() {
  static const rk::source::Bytes bytes = jpeg_of(11000, 11000);
  return bytes;
}

struct Session {
  double upload_ms = 0;
  double tick_ms = 0;
  double render_ms = 0;
  double sharp_ms = 0;
  double idle_ms = 0;
};

double longest(const MetricsStore& metrics, std::string_view stage) {
  const auto found = metrics.stages.find(stage);
  if (found == metrics.stages.end() || found->second.empty()) return 0;
  return *std::ranges::max_element(found->second);
}

// One renderer for the whole run, as the viewer has one for its life: its pipelines are built
// once. Its device keeps no texture of an earlier session for the next, which opens its picture
// as the first one.
std::unique_ptr<rk::render::RenderHost>& the_renderer() {
  static std::unique_ptr<rk::render::RenderHost> renderer = [] {
    auto created = rk::render::Renderer::create(
        rk::bench::headless_gpu_device({.label = "rk-render", .recycle_textures = false}),
        {.surface = {rk::platform::TextureFormat::Rgba8Unorm, kWindowWidth, kWindowHeight}},
        rk::app::testing::picture(2, 2));
    if (!created) {
      std::fprintf(stderr, "no renderer: %s\n", created.error().text.c_str());
      std::exit(1);
    }
    return std::unique_ptr<rk::render::RenderHost>(std::move(*created));
  }();
  return renderer;
}

Session open_and_wait(const rk::source::Bytes& jpeg, bool original) {
  auto source = std::make_shared<rk::app::testing::TestItemSource>(
      std::vector<rk::app::testing::TestItem>{{"photo.jpg", jpeg, {}, false}});
  AppCore core({}, default_keymap(), rk::app::testing::opened_items(source),
               rk::app::testing::real_decode_pool(4), Clock::now());
  if (original) core.view.scale_mode = ViewScaleMode::Original;
  core.metrics.enabled = true;
  core.render_host = std::move(the_renderer());
  core.window_size = {kWindowWidth, kWindowHeight};
  core.fit_viewport = Viewport{kWindowWidth, kWindowHeight};

  Session session;
  const auto opened = Clock::now();
  core.rebuild_ring(false);
  core.refresh_prefetch();
  const FitMode rep = original ? FitMode::Original : FitMode::Fit;
  const auto sharp = [&] {
    return core.is_shown(0) && core.ring.lookup(0, rep) && !core.preview_resident.contains(0);
  };
  for (auto next = Clock::now();; next += kFrame) {
    std::this_thread::sleep_until(next);
    const auto started = Clock::now();
    core.handle_event(event::Tick{started});
    core.shell_requests.clear();
    const auto ended = Clock::now();
    session.tick_ms = std::max(session.tick_ms, Ms(ended - started).count());
    if (session.sharp_ms == 0 && sharp()) session.sharp_ms = Ms(ended - opened).count();
    if (session.sharp_ms > 0 && !core.engine_busy()) break;
    if (ended - opened > std::chrono::minutes(5)) {
      std::fprintf(stderr, "the picture never settled\n");
      std::exit(1);
    }
  }
  session.idle_ms = Ms(Clock::now() - opened).count();
  session.upload_ms = longest(core.metrics, stage::kUpload);
  session.render_ms = longest(core.metrics, stage::kRender);
  the_renderer() = std::move(core.render_host);
  return session;
}

const rk::source::Bytes& small_photo() {
  static const rk::source::Bytes bytes = jpeg_of(2000, 1500);
  return bytes;
}

void BM_OpenUntilSharp(benchmark::State& state, const rk::source::Bytes& (*jpeg)(),
                       bool original) {
  static const bool warmed_up = [] {
    open_and_wait(small_photo(), false);
    open_and_wait(small_photo(), true);
    return true;
  }();
  (void)warmed_up;
  jpeg();  // encoded before the timing
  Session worst;
  double sharp = 0, idle = 0;
  for (auto _ : state) {
    const Session s = open_and_wait(jpeg(), original);
    worst.upload_ms = std::max(worst.upload_ms, s.upload_ms);
    worst.tick_ms = std::max(worst.tick_ms, s.tick_ms);
    worst.render_ms = std::max(worst.render_ms, s.render_ms);
    sharp += s.sharp_ms;
    idle += s.idle_ms;
  }
  const double n = double(state.iterations());
  state.counters["upload_ms"] = worst.upload_ms;
  state.counters["tick_ms"] = worst.tick_ms;
  state.counters["render_ms"] = worst.render_ms;
  state.counters["sharp_ms"] = sharp / n;
  state.counters["idle_ms"] = idle / n;
}

BENCHMARK_CAPTURE(BM_OpenUntilSharp, Photo24MP_Fit, photo_24mp, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_OpenUntilSharp, AtTheLimit_Fit, at_the_limit, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_OpenUntilSharp, Photo24MP_Original, photo_24mp, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_OpenUntilSharp, AtTheLimit_Original, at_the_limit, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
