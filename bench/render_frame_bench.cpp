// The frame and the GPU derivation on the headless GPU, each beside a bare copy of the same size
// in the same run:
// - a 1920 x 1080 frame (scene pass from a presented 24-megapixel slot with its mip chain, present
//   pass) beside a single full-screen pass copying a 1920 x 1080 texture into a 1920 x 1080
//   target, and beside a frame from the derived Fit slot the viewer shows once sharpened, and
//   frames of a 1920 x 1080 video frame (NV12 SDR, P010 PQ) converted by the planar scene shader;
// - each pass of those frames alone: the scene pass (clear, then the picture's quad) from either
//   slot, the scene target's clear alone (a blank frame's scene pass), the present pass;
// - derive_fit of that slot into 1920 x 1080 (1620 x 1080) beside the same bare copy at the fitted
//   size, and beside the CPU Lanczos3 of the same reduction (rk-decode's resampler).
// Each iteration waits until the GPU has finished its work. The CPU column is the whole process's
// CPU time (the software rasteriser's threads with it), steadier than the wall time on a loaded
// machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gpu_bench_context.h"
#include "rk-decode/lanczos_resize.h"
#include "rk-render/frame_passes.h"
#include "rk-render/renderer.h"

namespace {

using rk::bench::GpuFence;
using rk::platform::GpuDevice;
using rk::platform::TextureFormat;
using rk::platform::TextureUsage;
using rk::render::Renderer;

constexpr std::uint32_t kWidth = 6000, kHeight = 4000;  // 24 MP
constexpr std::uint32_t kSurfaceWidth = 1920, kSurfaceHeight = 1080;
constexpr std::uint32_t kFitWidth = 1620, kFitHeight = 1080;

const std::vector<std::uint8_t>& picture() {
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> p(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = std::uint8_t(i * 7 + i / 4096);
    for (std::size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    return p;
  }();
  return pixels;
}

// A renderer with a 1920 x 1080 off-screen surface, slot 0 holding the 24 MP picture with mips.
std::unique_ptr<Renderer> renderer_with_slot() {
  rk::decode::DecodedImage startup;
  startup.width = startup.height = startup.full_width = startup.full_height = 1;
  startup.pixels = {0, 0, 0, 255};
  auto created = Renderer::create(
      rk::bench::headless_gpu_device({.label = "rk-render"}),
      {.surface = {TextureFormat::Rgba8Unorm, kSurfaceWidth, kSurfaceHeight}}, startup);
  if (!created) {
    std::fprintf(stderr, "renderer: %s\n", created.error().text.c_str());
    std::exit(1);
  }
  auto r = std::move(*created);
  r->reset_ring(3);
  if (!r->upload_slot(0, picture(), kWidth, kHeight, {}, false, 1.0f, true,
                      {0, 0, rk::render::FitMode::Original})) {
    std::exit(1);
  }
  r->device().poll(rk::platform::PollMode::Wait);
  return r;
}

constexpr const char* kCopyShader = R"(
#ifdef RK_VERTEX
void vs() {
  int i = gl_VertexID;
  vec2 uv = vec2(float((i << 1) & 2), float(i & 2));
  gl_Position = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
}
#endif
#ifdef RK_FRAGMENT
layout(binding = 0) uniform sampler2D t_source;
layout(location = 0) out vec4 out_colour;
void fs() { out_colour = texelFetch(t_source, ivec2(gl_FragCoord.xy), 0); }
#endif
)";

// One full-target pass copying a width x height texture texel by texel: the least a GPU pass of
// that size costs.
void bare_copy(benchmark::State& state, std::uint32_t width, std::uint32_t height) {
  GpuDevice device = rk::bench::headless_gpu_device({.label = "bench-copy"});
  const auto descriptor = [&](const char* label) {
    return rk::platform::GpuTextureDescriptor{
        .label = label,
        .width = width,
        .height = height,
        .format = TextureFormat::Rgba8Unorm,
        .usage = TextureUsage::TextureBinding | TextureUsage::RenderAttachment};
  };
  auto source = *device.create_texture(descriptor("copy-source"));
  auto target = *device.create_texture(descriptor("copy-target"));
  auto layout = *device.create_bind_group_layout(
      {.label = "copy-bgl", .entries = {{0, rk::platform::BindingType::Texture}}});
  auto module = device.create_shader_module({.label = "copy", .glsl = kCopyShader});
  auto pipeline = device.create_render_pipeline({.label = "copy",
                                                 .layout = {"copy-layout", {layout}},
                                                 .vertex_module = module,
                                                 .vertex_entry_point = "vs",
                                                 .fragment_module = module,
                                                 .fragment_entry_point = "fs",
                                                 .target = {TextureFormat::Rgba8Unorm}});
  if (!pipeline) {
    state.SkipWithError(pipeline.error().text.c_str());
    return;
  }
  auto group = *device.create_bind_group(
      {.label = "copy-bg", .layout = layout, .entries = {{0, *source.create_view()}}});
  const auto target_view = *target.create_view();
  GpuFence fence(device);
  for (auto _ : state) {
    auto encoder = device.create_command_encoder("copy");
    auto pass = encoder.begin_render_pass({.label = "copy", .colour = {.view = target_view}});
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
    if (!device.queue().submit(*encoder.finish())) state.SkipWithError("submit");
    fence.wait();
  }
}

void BM_FrameFrom24MpSlot(benchmark::State& state) {
  auto r = renderer_with_slot();
  if (!r->present_slot(0, {0, 0, rk::render::FitMode::Original})) std::exit(1);
  GpuFence fence(r->device());
  for (auto _ : state) {
    if (!r->render()) state.SkipWithError("render");
    r->poll_device();
    fence.wait();
  }
}

void BM_FrameFromDerivedFitSlot(benchmark::State& state) {
  auto r = renderer_with_slot();
  const rk::render::SlotIdentity fit{0, 0, rk::render::FitMode::Fit};
  if (!r->derive_fit(true, 0, 1, kSurfaceWidth, kSurfaceHeight, 3, 0, fit) ||
      !r->present_slot(1, fit)) {
    std::exit(1);
  }
  GpuFence fence(r->device());
  for (auto _ : state) {
    if (!r->render()) state.SkipWithError("render");
    r->poll_device();
    fence.wait();
  }
}

// A frame of a 1920 x 1080 video frame converted on the GPU: NV12 with the sRGB-like curve (SDR
// video), or P010 with PQ (HDR video tone-mapped onto the SDR surface).
void frame_from_video(benchmark::State& state, bool p010, std::uint8_t transfer) {
  auto r = renderer_with_slot();
  const std::size_t sample = p010 ? 2 : 1;
  std::vector<std::uint8_t> luma(std::size_t(kSurfaceWidth) * kSurfaceHeight * sample);
  std::vector<std::uint8_t> chroma(luma.size() / 2);
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = std::uint8_t(i * 7 + i / 4096);
  for (std::size_t i = 0; i < chroma.size(); ++i) chroma[i] = std::uint8_t(96 + i % 64);
  r->upload_video_frame(luma, chroma, kSurfaceWidth, kSurfaceHeight,
                        {.peak = p010 ? 4.0f : 1.0f, .transfer = transfer, .matrix = 1,
                         .p010 = p010});
  if (!r->planar_active()) {
    state.SkipWithError("the frame was not converted on the GPU");
    return;
  }
  GpuFence fence(r->device());
  for (auto _ : state) {
    if (!r->render()) state.SkipWithError("render");
    r->poll_device();
    fence.wait();
  }
}

void BM_FrameFromSdrVideoFrame(benchmark::State& state) { frame_from_video(state, false, 0); }
void BM_FrameFromPqVideoFrame(benchmark::State& state) { frame_from_video(state, true, 2); }

// One pass per iteration, encoded by `encode` into a fresh encoder, submitted and waited for.
template <typename Encode>
void run_pass(benchmark::State& state, Renderer& r, Encode encode) {
  GpuFence fence(r.device());
  for (auto _ : state) {
    auto encoder = r.device().create_command_encoder("pass");
    encode(encoder);
    if (!r.device().queue().submit(*encoder.finish())) state.SkipWithError("submit");
    fence.wait();
  }
}

void scene_pass(benchmark::State& state, std::size_t slot) {
  auto r = renderer_with_slot();
  if (slot == 1 && !r->derive_fit(true, 0, 1, kSurfaceWidth, kSurfaceHeight, 3, 0,
                                  {0, 0, rk::render::FitMode::Fit})) {
    std::exit(1);
  }
  const auto texture = r->ring_slot(slot);
  if (!r->present_slot(slot, texture->identity)) std::exit(1);
  const auto clear = rk::render::letterbox_colour(r->background());
  run_pass(state, *r, [&](rk::platform::GpuCommandEncoder& encoder) {
    rk::render::encode_scene_pass(encoder, r->scene_target().view, r->scene_pipelines().scene,
                                  texture->bind_group, r->image_quad(), r->quad_indices(), clear);
  });
}

void BM_ScenePassFrom24MpSlot(benchmark::State& state) { scene_pass(state, 0); }
void BM_ScenePassFromDerivedFitSlot(benchmark::State& state) { scene_pass(state, 1); }

void BM_SceneClearOnly(benchmark::State& state) {
  auto r = renderer_with_slot();
  const auto clear = rk::render::letterbox_colour(r->background());
  run_pass(state, *r, [&](rk::platform::GpuCommandEncoder& encoder) {
    auto pass = encoder.begin_render_pass({.label = "scene-blank",
                                           .colour = {.view = r->scene_target().view,
                                                      .load_op = rk::platform::LoadOp::Clear,
                                                      .clear_value = clear}});
    pass.end();
  });
}

void BM_PresentPass(benchmark::State& state) {
  auto r = renderer_with_slot();
  auto frame = r->surface().acquire();
  if (!frame) std::exit(1);
  const auto surface_view = *frame->texture.create_view({.label = "surface-view"});
  run_pass(state, *r, [&](rk::platform::GpuCommandEncoder& encoder) {
    rk::render::encode_present_pass(encoder, surface_view, r->scene_pipelines().present,
                                    r->scene_target().bind_group);
  });
}

void BM_BareCopyAtSurfaceSize(benchmark::State& state) {
  bare_copy(state, kSurfaceWidth, kSurfaceHeight);
}

void BM_DeriveFitFrom24MpSlot(benchmark::State& state) {
  auto r = renderer_with_slot();
  GpuFence fence(r->device());
  for (auto _ : state) {
    if (!r->derive_fit(true, 0, 1, kSurfaceWidth, kSurfaceHeight, 3, 0,
                       {0, 0, rk::render::FitMode::Fit})) {
      state.SkipWithError("derive_fit");
    }
    fence.wait();
  }
}

void BM_BareCopyAtFitSize(benchmark::State& state) { bare_copy(state, kFitWidth, kFitHeight); }

void BM_CpuLanczos3SameReduction(benchmark::State& state) {
  for (auto _ : state) {
    auto resized = rk::decode::resize_rgba8(picture(), kWidth, kHeight, kFitWidth, kFitHeight,
                                            rk::decode::AlphaHint::Opaque);
    if (!resized) state.SkipWithError("resize");
    benchmark::DoNotOptimize(resized);
  }
}

// Milliseconds of wall time, with the whole process's CPU time beside it.
void timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

BENCHMARK(BM_FrameFrom24MpSlot)->Apply(timed);
BENCHMARK(BM_FrameFromDerivedFitSlot)->Apply(timed);
BENCHMARK(BM_FrameFromSdrVideoFrame)->Apply(timed);
BENCHMARK(BM_FrameFromPqVideoFrame)->Apply(timed);
BENCHMARK(BM_ScenePassFrom24MpSlot)->Apply(timed);
BENCHMARK(BM_ScenePassFromDerivedFitSlot)->Apply(timed);
BENCHMARK(BM_SceneClearOnly)->Apply(timed);
BENCHMARK(BM_PresentPass)->Apply(timed);
BENCHMARK(BM_BareCopyAtSurfaceSize)->Apply(timed);
BENCHMARK(BM_DeriveFitFrom24MpSlot)->Apply(timed);
BENCHMARK(BM_BareCopyAtFitSize)->Apply(timed);
BENCHMARK(BM_CpuLanczos3SameReduction)->Apply(timed);

}  // namespace
