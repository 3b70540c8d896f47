// The overlay's frame with the Thumbnails panel open at 1,000 and 100,000 items while the list
// scrolls by one row every frame (a new row's thumbnail becomes a texture, the one scrolled off
// is freed), at 1920 x 1080 pixels on the headless GPU, the two counts side by side in one run:
// - the whole frame: the GUI pass and its rendering until the GPU has finished;
// - the GUI pass alone (layout, cells, tessellation).
// The list is virtual, so both should stay flat in the count.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "rk-app/overlay/thumbnails_panel.h"
#include "rk-ui/fonts.h"
#include "rk-ui/style.h"
#include "rk-ui/ui_context.h"
#include "ui_bench_target.h"

namespace {

using namespace rk::app;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr std::uint32_t kThumbW = 96, kThumbH = 64;

// A source of `n` items, each with a small thumbnail of version 1.
class BenchItems final : public ThumbItems {
 public:
  explicit BenchItems(std::uint64_t n) : n_(n), pixels_(kThumbW * kThumbH * 4, 180) {}
  std::uint64_t count() const override { return n_; }
  std::string_view name(std::uint64_t item) const override {
    name_ = fmt::format("2024/holiday/IMG_{:06}.jpg", item);
    return name_;
  }
  bool is_archive_file(std::uint64_t) const override { return false; }
  std::optional<ThumbPixels> thumbnail(std::uint64_t) const override {
    return ThumbPixels{pixels_, kThumbW, kThumbH, 1};
  }
  std::uint8_t quarter_turns(std::uint64_t item) const override { return item % 5 == 0 ? 1 : 0; }
  bool failed(std::uint64_t) const override { return false; }
  ThumbBadge cached_badge(std::uint64_t) const override { return ThumbBadge::None; }

 private:
  std::uint64_t n_;
  std::vector<std::uint8_t> pixels_;
  mutable std::string name_;
};

struct Bench {
  rk::bench::UiBenchTarget gpu{"bench-thumbs", kWidth, kHeight};
  rk::ui::UiContext ui;
  OverlayState state;
  BenchItems items;
  std::uint64_t frame = 0;

  explicit Bench(std::uint64_t count) : items(count) {
    rk::ui::install_fonts(ui,
                          {.regular = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
                           .semibold = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}});
    for (int i = 0; i < 3; ++i) render(pass());  // fonts, icons and windows settle
  }

  // One pass, the list centred one row further down than in the last.
  rk::ui::FrameOutput pass() {
    ui.make_current();
    ui.begin_frame({.width = float(kWidth), .height = float(kHeight), .pixels_per_point = 1});
    rk::ui::apply_theme(ui, true);
    const std::uint64_t centre = 10 + frame++ % (items.count() - 20);
    rk::ui::PanelCommands commands;
    show_thumbnails_window(
        {.items = items, .width = 280, .scroll_request = std::pair{centre, frame}, .current = 0},
        state, commands);
    benchmark::DoNotOptimize(commands.data());
    return ui.end_frame();
  }

  void render(const rk::ui::FrameOutput& out) { gpu.render(out, ui); }
};

void BM_ThumbnailsFrameWhileScrolling(benchmark::State& s) {
  Bench b(std::uint64_t(s.range(0)));
  for (auto _ : s) b.render(b.pass());
  s.counters["textures"] = double(b.state.thumbnail_textures.size());
}

void BM_ThumbnailsGuiPassWhileScrolling(benchmark::State& s) {
  Bench b(std::uint64_t(s.range(0)));
  int vertices = 0;
  for (auto _ : s) vertices = b.pass().draw_data->TotalVtxCount;
  s.counters["vertices"] = vertices;
}

BENCHMARK(BM_ThumbnailsFrameWhileScrolling)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThumbnailsGuiPassWhileScrolling)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
