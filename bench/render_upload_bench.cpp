// Uploading a 24-megapixel RGBA8 picture on the headless GPU: into storage that already exists
// (a ring slot's texture reused, the viewer's steady state) beside the same upload into a texture
// allocated for it, in the same run. Each iteration waits until the copy has run on the GPU.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu_bench_context.h"
#include "rk-platform/gpu_device.h"
#include "rk-render/renderer.h"
#include "rk-render/upload_ring.h"

namespace {

using rk::platform::GpuDevice;
using rk::platform::TextureFormat;
using rk::platform::TextureUsage;

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;  // 24 MP

GpuDevice device(bool recycle) {
  return rk::bench::headless_gpu_device({.label = "bench", .recycle_textures = recycle});
}

const std::vector<std::uint8_t>& picture() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t(i * 7 + i / 4096);
    return p;
  }();
  return pixels;
}

const rk::platform::GpuTextureDescriptor kSlot{
    .label = "image",
    .width = kWidth,
    .height = kHeight,
    .format = TextureFormat::Rgba8Unorm,
    .usage = TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding};

void report(benchmark::State& state) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 4);
  state.counters["MPix/s"] = benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6,
                                                benchmark::Counter::kIsRate);
}

// The UploadRing into a texture that already exists.
void BM_UploadIntoPreallocatedSlot(benchmark::State& state) {
  GpuDevice gpu = device(true);
  rk::render::UploadRing ring;
  auto texture = *gpu.create_texture(kSlot);
  for (auto _ : state) {
    if (!ring.upload(gpu, texture, picture(), kWidth, kHeight)) state.SkipWithError("upload");
    gpu.poll(rk::platform::PollMode::Wait);
  }
  report(state);
}

// The same, with the texture allocated afresh for every picture.
void BM_UploadIntoFreshTexture(benchmark::State& state) {
  GpuDevice gpu = device(false);
  rk::render::UploadRing ring;
  for (auto _ : state) {
    auto texture = *gpu.create_texture(kSlot);
    if (!ring.upload(gpu, texture, picture(), kWidth, kHeight)) state.SkipWithError("upload");
    gpu.poll(rk::platform::PollMode::Wait);
  }
  report(state);
}

// RenderHost::upload_slot into a ring of 2 slots, alternating, with or without reuse of released
// textures: what the engine pays per resident picture (bind group and uniform included).
void upload_slots(benchmark::State& state, bool recycle, bool mips) {
  rk::decode::DecodedImage startup;
  startup.width = startup.height = startup.full_width = startup.full_height = 1;
  startup.pixels = {0, 0, 0, 255};
  auto renderer = rk::render::Renderer::create(device(recycle), {}, startup);
  if (!renderer) {
    state.SkipWithError("renderer");
    return;
  }
  auto& r = **renderer;
  r.reset_ring(2);
  std::size_t slot = 0;
  for (auto _ : state) {
    if (!r.upload_slot(slot, picture(), kWidth, kHeight, {}, false, 1.0f, mips, {slot, 0})) {
      state.SkipWithError("upload_slot");
    }
    slot ^= 1;
    r.device().poll(rk::platform::PollMode::Wait);
  }
  report(state);
}

void BM_UploadSlotReusingTextures(benchmark::State& state) { upload_slots(state, true, false); }
void BM_UploadSlotFreshTextures(benchmark::State& state) { upload_slots(state, false, false); }
void BM_UploadSlotWithMipsReusingTextures(benchmark::State& state) {
  upload_slots(state, true, true);
}

BENCHMARK(BM_UploadIntoPreallocatedSlot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadIntoFreshTexture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadSlotReusingTextures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadSlotFreshTextures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadSlotWithMipsReusingTextures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
