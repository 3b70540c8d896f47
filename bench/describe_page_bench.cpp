// A pointer move over the inspector's Describe page at 1920 x 1080 on the headless GPU: one
// overlay pass with the page showing a description of 5 MB (as a model might send up to the
// reply limit) beside one of a short paragraph, both measured in the same run:
// - the GUI pass alone (the snapshot's view of the stored description, the markdown, the page's
//   layout and tessellation), which is what the main thread spends for each pointer move;
// - the whole frame: that pass rendered into the overlay target until the GPU has finished.
// The page shows the head of a long description and keeps its layout while it stays, so the
// long one should cost about what the short one does.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "rk-app-core/settings/keymap.h"
#include "rk-app-core/text/description_state.h"
#include "rk-app/overlay/overlay_pass.h"
#include "rk-ui/fonts.h"
#include "rk-ui/style.h"
#include "rk-ui/ui_context.h"
#include "ui_bench_target.h"

namespace {

using namespace rk::app;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;

// A markdown description of about `bytes` bytes: headings, paragraphs and list items.
std::string description_of(std::size_t bytes) {
  std::string text = "## A quiet room\n\n";
  for (int block = 0; text.size() < bytes; ++block) {
    switch (block % 4) {
      case 0:
        text += "A **wooden** bed stands by the window, its cover folded back; the light falls ";
        text += "across the floor boards and a `chair` beside it. ";
        text += "Dust hangs in the air where the sun comes in.\n\n";
        break;
      case 1:
        text += "- a lamp with a linen shade\n- two books, one open\n";
        break;
      case 2:
        text += "1. the door, ajar\n2. a coat on its hook\n";
        break;
      default:
        text += "### Details\n\n";
    }
  }
  text.resize(bytes);
  return text;
}

struct Bench {
  rk::bench::UiBenchTarget gpu{"bench-describe", kWidth, kHeight};
  rk::ui::UiContext ui;
  Keymap keymap = default_keymap();
  DescriptionEntry stored;
  std::uint8_t held = 0;
  std::uint64_t frame = 0;

  explicit Bench(std::size_t bytes) : stored{DescriptionEntry::Kind::Text, description_of(bytes)} {
    rk::ui::install_fonts(ui,
                          {.regular = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
                           .semibold = {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}});
    rk::ui::apply_theme(ui, true);
    for (int i = 0; i < 3; ++i) render(pass());  // fonts, icons and windows settle
  }

  // One pass with the pointer a few points further over the page than in the last.
  rk::ui::FrameOutput pass() {
    OverlayFrame overlay;  // as the snapshot makes it, anew each pass
    overlay.inspector = InspectorModel{description_view(stored), 2};
    overlay.top_inset = 68;
    ui.make_current();
    ImGui::GetIO().MousePos =
        ImVec2(float(kWidth) - 300 + float(frame % 7) * 20, 300 + float(frame % 11) * 15);
    ++frame;
    rk::ui::PanelCommands commands;
    const rk::ui::FrameOutput out = run_overlay_gui(
        ui, overlay, std::nullopt, keymap,
        {.width = float(kWidth), .height = float(kHeight), .pixels_per_point = 1}, held, commands);
    benchmark::DoNotOptimize(commands.data());
    return out;
  }

  void render(const rk::ui::FrameOutput& out) { gpu.render(out, ui); }
};

void BM_DescribePointerMoveGuiPass(benchmark::State& s) {
  Bench b(std::size_t(s.range(0)));
  const std::uint64_t laid_out = b.ui.rich_layouts().laid_out_count();
  int vertices = 0;
  for (auto _ : s) vertices = b.pass().draw_data->TotalVtxCount;
  s.counters["vertices"] = vertices;
  s.counters["layouts"] = double(b.ui.rich_layouts().laid_out_count() - laid_out);
}

void BM_DescribePointerMoveFrame(benchmark::State& s) {
  Bench b(std::size_t(s.range(0)));
  for (auto _ : s) b.render(b.pass());
}

// A short paragraph, then 5 MB.
BENCHMARK(BM_DescribePointerMoveGuiPass)->Arg(300)->Arg(5'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DescribePointerMoveFrame)->Arg(300)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
