/*
 * Runs the settings window's own widgets without a window and saves one page as a picture.
 * run_settings_shot makes the GPU and lends its device to render_settings_shot, which sets up the
 * GUI context, fonts, theme and renderer and then repeats settings_shot_frame over one shared
 * window state. Only the last run's output is drawn offscreen, made opaque and written. GPU,
 * renderer, drawing and writing failures all come back to the caller as text.
 */
#include "rk-app/shots/settings_shot.h"

#include <imgui.h>

#include "rk-app-core/settings/keymap.h"
#include "rk-app-core/settings/settings.h"
#include "rk-app/dialogs/settings/settings_window.h"
#include "rk-app/shots/offscreen_gui.h"
#include "rk-app/shots/sheet_image.h"
#include "rk-hud/subtitle_rasterizer.h"
#include "rk-ui/palette.h"
#include "rk-ui/style.h"

namespace rk::app {

namespace {

constexpr int kSettingsShotRuns = 3;  // fonts and row sizes settle in the first two
// A fixed rate handed to open_settings_state, in place of one read from a display.
constexpr std::uint32_t kRefreshRate = 120;

}  // namespace

SettingsPage settings_shot_page(std::string_view name) {
  if (name == "appearance") return SettingsPage::Appearance;
  if (name == "subtitles") return SettingsPage::Subtitles;
  if (name == "shortcuts") return SettingsPage::Shortcuts;
  return SettingsPage::General;
}

void settings_shot_frame(SettingsWindowState& state, rk::hud::SubtitleRasterizer& rasterizer,
                         std::uint32_t max_texture_side) {
  // The ImGui calls below need a frame in progress, so this function runs as the body given to
  // run_gui_frame.
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  const rk::ui::Palette palette = rk::ui::palette(ui.style().dark);
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  // Position and size apply to the next Begin alone, so they are set again on each run.
  ImGui::SetNextWindowPos(screen->Pos);
  ImGui::SetNextWindowSize(screen->Size);
  // With no padding, rounding or border the background reaches every canvas edge and corner.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette.bg.packed());
  const bool open = ImGui::Begin(
      "##settings-shot", nullptr,
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  // Begin has already used these values. Popping them here gives the page the theme's own style,
  // and doing it outside the branch keeps the stacks balanced when Begin returns false.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (open) {
    // Position 0 wraps at the window's right edge. The setting belongs to the window that pushed
    // it, so the pop waits until EndChild has returned there.
    ImGui::PushTextWrapPos(0.0f);
    settings_tab_bar(state.page);
    settings_page_header(palette, state);
    // The window's page margins, without its scroll area: a long page is cut off.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPageMarginX, kPageMarginTop));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // Width 0 takes all the remaining width. A child without a border ignores WindowPadding unless
    // AlwaysUseWindowPadding is set, and the margins would vanish.
    if (ImGui::BeginChild("##settings-shot-page", ImVec2(0, ImGui::GetContentRegionAvail().y),
                          false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
      SettingsServices services;
      services.rasterizer = &rasterizer;
      services.max_texture_side = max_texture_side;
      settings_page(palette, state, services);
      // WindowPadding gives top and bottom the same margin, so this adds the difference between
      // the two.
      ImGui::Dummy(ImVec2(0, kPageMarginBottom - kPageMarginTop));
    }
    // EndChild and End are called whatever their Begin calls returned, as ImGui requires.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopTextWrapPos();
  }
  ImGui::End();
}

std::expected<void, std::string> render_settings_shot(const SettingsShotOptions& options,
                                                      rk::platform::GpuDevice& device,
                                                      const rk::ui::FontSources& fonts) {
  rk::ui::UiContext gui;
  rk::ui::install_fonts(gui, fonts);
  rk::ui::apply_theme(gui, options.dark);
  auto renderer = rk::ui::UiRenderer::create(device);
  if (!renderer) return std::unexpected(renderer.error().text);

  // Every preference at its default; the Shortcuts page edits the default key map, capturing
  // nothing. The Subtitles page draws its preview with a rasteriser of its own.
  SettingsWindowState state = open_settings_state(Settings{}, default_keymap(), kRefreshRate);
  // Chosen before the first run, so the settling runs lay out the page that is captured.
  state.page = settings_shot_page(options.page);
  rk::hud::SubtitleRasterizer rasterizer = rk::hud::SubtitleRasterizer::with_system_fonts();

  // At 2 pixels per point the page is laid out on 560 x 1300 points.
  const rk::ui::FrameInput input{.width = float(kSettingsShotWidth),
                                 .height = float(kSettingsShotHeight),
                                 .pixels_per_point = kSettingsShotPixelsPerPoint};
  rk::ui::FrameOutput out;
  // The context and state persist between runs, while each run replaces the previous output.
  for (int run = 0; run < kSettingsShotRuns; ++run) {
    out = run_gui_frame(gui, input, [&] {
      settings_shot_frame(state, rasterizer, device.limits().max_texture_dimension_2d);
    });
  }
  auto pixels = render_gui_offscreen(device, *renderer, gui, out, kSettingsShotWidth,
                                     kSettingsShotHeight, "settings-shot");
  if (!pixels) return std::unexpected(pixels.error());
  // Alpha is every fourth byte starting at index 3; the colours stay as rendered.
  for (std::size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
  return write_shot_png(*pixels, kSettingsShotWidth, kSettingsShotHeight, options.path);
}

std::expected<void, std::string> run_settings_shot(const SettingsShotOptions& options) {
  // Held in a local until the shot returns, because the renderer works on a borrowed device.
  auto gpu = create_headless_gpu();
  if (!gpu) return std::unexpected(gpu.error());
  return render_settings_shot(options, gpu->device);
}

}  // namespace rk::app
