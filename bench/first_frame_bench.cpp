// The launch's first frame: the picture drawn by the CPU for the window that has no GL context
// yet, beside what the window would otherwise wait for, measured in the same run on the headless
// GPU: the renderer made with that picture as its start-up image and its first frame rendered
// (surface, pipelines, the picture's texture, scene and present passes). The process's driver
// is loaded once before either runs, and a renderer made again finds its shaders in the
// driver's memory, so the second figure is the least the GPU path costs, not what a launch pays.
// The picture is a 24-megapixel photo's launch decode fitted to a 1280 x 800 window (1200 x 800),
// shown below the 36-pixel toolbar band.
#include <benchmark/benchmark.h>

#include <array>

#include "gpu_bench_context.h"
#include "rk-render/cpu_frame.h"
#include "rk-render/renderer.h"

namespace {

using rk::bench::GpuFence;
using rk::platform::TextureFormat;

constexpr std::uint32_t kPictureWidth = 1200, kPictureHeight = 800;
constexpr std::uint32_t kWindowWidth = 1280, kWindowHeight = 800, kToolbar = 36;
constexpr std::array<std::uint8_t, 3> kLetterbox = {24, 24, 28};

const rk::decode::DecodedImage& picture() {
  static const rk::decode::DecodedImage image = [] {
    rk::decode::DecodedImage p;
    p.width = p.full_width = kPictureWidth;
    p.height = p.full_height = kPictureHeight;
    p.pixels.resize(std::size_t(kPictureWidth) * kPictureHeight * 4);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = std::uint8_t(i * 7 + i / 4096);
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
    return p;
  }();
  return image;
}

void BM_FirstFrame_Cpu(benchmark::State& state) {
  for (auto _ : state) {
    auto frame = rk::render::draw_cpu_frame(picture(), {}, kWindowWidth, kWindowHeight, kToolbar,
                                            kLetterbox);
    if (!frame) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(frame->rgba.data());
  }
}

void BM_FirstFrame_RendererMadeAndDrawn(benchmark::State& state) {
  for (auto _ : state) {
    auto created = rk::render::Renderer::create(
        rk::bench::headless_gpu_device({.label = "rk-render"}),
        {.surface = {TextureFormat::Rgba8Unorm, kWindowWidth, kWindowHeight}}, picture());
    if (!created) {
      state.SkipWithError(created.error().text.c_str());
      return;
    }
    rk::render::Renderer& r = **created;
    r.set_background(kLetterbox[0], kLetterbox[1], kLetterbox[2]);
    r.set_toolbar_inset(kToolbar);
    if (!r.render()) state.SkipWithError("render");
    GpuFence(r.device()).wait();
  }
}

BENCHMARK(BM_FirstFrame_Cpu)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_FirstFrame_RendererMadeAndDrawn)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
