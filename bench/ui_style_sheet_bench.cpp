// One frame of the UI kit's style sheet at 1920 x 1080 pixels, at 1 and 2 pixels per point, on
// the headless GPU, beside what it is made of, measured in the same run:
// - the whole frame: the GUI pass (layout, widgets, tessellation) and its rendering through the
//   GPU layer until the GPU has finished;
// - the GUI pass alone, and the rendering alone of the same finished frame;
// - the bare toolkit: Dear ImGui's own demo window, one pass over the same display, no drawing;
// - what a new context or a new pixels-per-point factor costs once: the kit's font atlas (the
//   system UI font in its families and sizes) beside the toolkit's own default atlas;
// - what a folder named in Cyrillic, Greek and Chinese costs once: the atlas built again with the
//   name's characters, the Chinese ones found among fontconfig's fallback faces and read from
//   their file (a new FallbackFonts each time, as a context meets its first such name).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "gpu_bench_context.h"
#include "rk-ui/fallback_fonts.h"
#include "rk-ui/font_atlas.h"
#include "rk-ui/fonts.h"
#include "rk-ui/palette.h"
#include "rk-ui/style_sheet.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/ui_renderer.h"

namespace {

using rk::bench::GpuFence;
using rk::platform::TextureFormat;
using rk::platform::TextureUsage;
using namespace rk::ui;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

const FontSources kPinnedFonts{
    .regular = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    .semibold = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}};

struct Bench {
  rk::platform::GpuDevice device = rk::bench::headless_gpu_device({.label = "bench-ui"});
  UiRenderer renderer = std::move(*UiRenderer::create(device));
  rk::platform::GpuTexture target =
      *device.create_texture({.label = "bench-ui-target",
                              .width = kWidth,
                              .height = kHeight,
                              .format = TextureFormat::Rgba8Unorm,
                              .usage = TextureUsage::RenderAttachment});
  rk::platform::GpuTextureView view =
      *target.create_view({.format = TextureFormat::Rgba8UnormSrgb});
  GpuFence fence{device};
  UiContext ui;
  StyleSheetState state;
  float ppp;

  explicit Bench(float pixels_per_point) : ppp(pixels_per_point) {
    install_fonts(ui, kPinnedFonts);
    for (int i = 0; i < 3; ++i) render(pass());  // fonts, icons and windows settle
  }

  FrameOutput pass() {
    ui.begin_frame({.width = float(kWidth), .height = float(kHeight), .pixels_per_point = ppp});
    apply_theme(ui, true);
    draw_style_sheet(palette(true), state);
    return ui.end_frame();
  }

  void render(const FrameOutput& frame) {
    if (!renderer.render(frame, ui.textures(), {.view = view})) std::abort();
    fence.wait();
  }
};

void BM_StyleSheetFrame(benchmark::State& s) {
  Bench b(float(s.range(0)));
  for (auto _ : s) b.render(b.pass());
}

void BM_StyleSheetPassOnly(benchmark::State& s) {
  Bench b(float(s.range(0)));
  int vertices = 0;
  for (auto _ : s) vertices = b.pass().draw_data->TotalVtxCount;
  s.counters["vertices"] = vertices;
}

void BM_StyleSheetRenderOnly(benchmark::State& s) {
  Bench b(float(s.range(0)));
  const FrameOutput frame = b.pass();
  for (auto _ : s) b.render(frame);
}

void BM_BareToolkitDemoPass(benchmark::State& s) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.Fonts->Build();
  const float ppp = float(s.range(0));
  io.DisplaySize = ImVec2(float(kWidth) / ppp, float(kHeight) / ppp);
  for (auto _ : s) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::ShowDemoWindow();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  s.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
  ImGui::DestroyContext(context);
}

void BM_FontAtlasBuild(benchmark::State& s) {
  const FontFamilies families = build_font_families(kPinnedFonts);
  const std::vector<FontId> ids = standard_font_ids();
  for (auto _ : s) {
    auto atlas = FontAtlas::build(families, ids, float(s.range(0)));
    benchmark::DoNotOptimize(atlas->width());
    s.counters["texels"] = double(atlas->width()) * double(atlas->height());
  }
}

void BM_FontAtlasGrowForAName(benchmark::State& s) {
  const FontFamilies families = build_font_families(kPinnedFonts);
  const std::vector<FontId> ids = standard_font_ids();
  // The characters of "\u0424\u043E\u0442\u043E 2024 \u2014 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1
  // \u5199\u771F" beyond the standard ones.
  const std::vector<ImWchar> chars = {0x0424, 0x043E, 0x0442, 0x0395, 0x03BB,
                                      0x03AC, 0x03B4, 0x03B1, 0x5199, 0x771F};
  for (auto _ : s) {
    FallbackFonts fallback;
    auto atlas = FontAtlas::build(families, ids, float(s.range(0)),
                                  {.chars = chars, .fallback = &fallback, .max_side = 16384});
    benchmark::DoNotOptimize(atlas->width());
    s.counters["faces"] = double(atlas->face_names(FontFamily::Proportional).size());
    s.counters["extra"] = double(atlas->extra_count());
    s.counters["texels"] = double(atlas->width()) * double(atlas->height());
  }
}

void BM_BareToolkitAtlasBuild(benchmark::State& s) {
  for (auto _ : s) {
    ImFontAtlas atlas;
    ImFontConfig config;
    config.SizePixels = 13.0f * float(s.range(0));
    atlas.AddFontDefault(&config);
    atlas.Build();
    benchmark::DoNotOptimize(atlas.TexWidth);
  }
}

BENCHMARK(BM_StyleSheetFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleSheetPassOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleSheetRenderOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareToolkitDemoPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontAtlasBuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontAtlasGrowForAName)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareToolkitAtlasBuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
