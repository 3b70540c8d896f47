/*
 * Renders the overlay panels off screen and lays them over a painted grey ramp, so that their
 * translucency can be seen in an opaque PNG. The demo state is drawn through one UiContext, first
 * for the optional warm-up runs and then for the run that is captured. The captured pixels are
 * read back from the GPU and blended with the ramp on the CPU before being written.
 */
#include "rk-app/shots/panels_shot.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "rk-app/overlay/overlay_panels.h"
#include "rk-app/shots/offscreen_gui.h"
#include "rk-app/shots/sheet_image.h"
#include "rk-app/shots/shot_demo_scene.h"
#include "rk-app/shots/shot_env.h"
#include "rk-ui/style.h"

namespace rk::app {

namespace {

float srgb_to_linear(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linear_to_srgb(float l) {
  return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

// The decoded value of every byte, for the composite's 3.4 million pixels.
const std::array<float, 256>& linear_of_byte() {
  // Built on the first call and kept, so that std::pow runs 256 times here and not once per
  // channel of each pixel.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = srgb_to_linear(float(i) / 255.0f);
    return t;
  }();
  return table;
}

}  // namespace

OverlayFrame build_lag_frame(const OverlayFrame& demo) {
  // Starts from an empty frame instead of trimming a copy, so whatever is not copied below, such
  // as help or the inspector, stays absent.
  OverlayFrame lag;
  if (demo.folders) {
    FolderPanelModel tree;
    // The smaller of the two counts keeps the iterator range inside a tree with fewer rows than
    // the limit.
    const std::size_t kept = std::min(demo.folders->tree_rows.size(), kLagTreeRows);
    tree.tree_rows.assign(demo.folders->tree_rows.begin(), demo.folders->tree_rows.begin() + kept);
    tree.parent_label = demo.folders->parent_label;
    tree.tabs = demo.folders->tabs;
    lag.folders = std::move(tree);
  }
  lag.top_inset = demo.top_inset;
  lag.folders_width = demo.folders_width;
  lag.inspector_width = demo.inspector_width;
  // Both alphas are set to full, not copied, so a fade under way in the demo does not carry over.
  lag.folders_alpha = 1;
  lag.inspector_alpha = 1;
  lag.dark = demo.dark;
  lag.panel_alpha = kLagPanelAlpha;
  return lag;
}

std::uint8_t backdrop_grey(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                           std::uint32_t height) {
  // Each axis adds up to 45 to the base of 60. Dividing by the full width and height keeps the sum
  // under 150 inside the image, and the cast drops the fraction: x = 2 in a 3 x 1 image gives 60 +
  // 45 * 2/3 = 90.
  const float g = 60.0f + 90.0f * 0.5f * (float(x) / float(width) + float(y) / float(height));
  return static_cast<std::uint8_t>(std::clamp(g, 0.0f, 255.0f));
}

std::vector<std::uint8_t> composite_over_backdrop(std::span<const std::uint8_t> premultiplied,
                                                  std::uint32_t width, std::uint32_t height) {
  const std::array<float, 256>& linear = linear_of_byte();
  // Widening to size_t comes before the multiplication, so the byte count is not computed in 32
  // bits.
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = (std::size_t{y} * width + x) * 4;
      const std::uint8_t* from = &premultiplied[at];
      // The ramp's share is its linear value times what the alpha leaves uncovered. The panel
      // colour is already multiplied by its alpha, so it is added below unscaled. For black at
      // alpha 128 over grey 60, 0.045 * 0.498 is about 0.0225, which encodes to 41; scaling the
      // sRGB byte directly would give 30.
      const float k = linear[backdrop_grey(x, y, width, height)] * (1.0f - float(from[3]) / 255.0f);
      for (int c = 0; c < 3; ++c) {
        const float l = std::clamp(linear[from[c]] + k, 0.0f, 1.0f);
        out[at + c] = static_cast<std::uint8_t>(
            std::clamp(std::round(255.0f * linear_to_srgb(l)), 0.0f, 255.0f));
      }
      // The ramp fills whatever the panels leave uncovered, so the result is opaque everywhere.
      out[at + 3] = 255;
    }
  }
  return out;
}

std::expected<void, std::string> render_panels_shot(const ShotOptions& options,
                                                    rk::platform::GpuDevice& device,
                                                    const rk::ui::FontSources& fonts) {
  const float pixels_per_point = shot_pixels_per_point(shot_variable("RK_SHOT_PPP"));
  rk::ui::UiContext gui;
  rk::ui::install_fonts(gui, fonts);
  rk::ui::apply_theme(gui, options.dark);
  auto renderer = rk::ui::UiRenderer::create(device);
  if (!renderer) return std::unexpected(renderer.error().text);

  const OverlayFrame demo = build_shot_demo_state(options.dark, options.tab, options.welcome);
  // Clicks the panels report go nowhere: there is no viewer behind them.
  ui::PanelCommands actions;
  const std::uint64_t warmup = shot_warmup_runs(shot_variable("RK_SHOT_WARMUP"));
  const std::optional<OverlayFrame> lag =
      shot_variable("RK_SHOT_LAG") ? std::optional(build_lag_frame(demo)) : std::nullopt;

  const rk::ui::FrameInput input{.width = float(kPanelsShotWidth),
                                 .height = float(kPanelsShotHeight),
                                 .pixels_per_point = pixels_per_point,
                                 .delta_seconds = 1.0 / 60.0};
  // Warm-up and capture share this path, the same gui and the same fixed time step, so state the
  // gui keeps between frames reaches the captured run. One call may draw the panels twice.
  const auto run = [&](const OverlayFrame& frame) {
    return run_gui_frame(gui, input, [&] { draw_overlay_panels(frame, actions); });
  };
  // The outputs are dropped; these runs matter only for what they leave in the gui. With a warm-up
  // of zero the lag frame is never drawn, even when it was asked for.
  for (std::uint64_t i = 0; i < warmup; ++i) run(lag ? *lag : demo);
  // Capture uses the full demo even after lag runs, so the panels missing from the lag frame first
  // appear here.
  const rk::ui::FrameOutput captured = run(demo);

  auto pixels = render_gui_offscreen(device, *renderer, gui, captured, kPanelsShotWidth,
                                     kPanelsShotHeight, "panels-shot");
  if (!pixels) return std::unexpected(pixels.error());
  return write_shot_png(composite_over_backdrop(*pixels, kPanelsShotWidth, kPanelsShotHeight),
                        kPanelsShotWidth, kPanelsShotHeight, options.path);
}

std::expected<void, std::string> run_panels_shot(const ShotOptions& options) {
  auto gpu = create_headless_gpu();
  if (!gpu) return std::unexpected(gpu.error());
  // The context and device live in this function's local, so they outlast the drawing and the
  // readback.
  return render_panels_shot(options, gpu->device);
}

}  // namespace rk::app
