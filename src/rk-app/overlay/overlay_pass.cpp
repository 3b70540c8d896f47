/*
 * Turns the core's state into GUI passes and renders the last pass into an offscreen target for
 * the render host. OverlayState carries what outlives a run: the GUI context, the GPU side, queued
 * input, fades and the times that overlay_run_due reads. render_overlay_frame repeats
 * overlay_gui_pass, which takes a snapshot, applies input, draws and then executes the commands,
 * so the next pass sees the core as the clicks left it. Without a render host only the fades
 * advance; without a GUI or GPU side nothing is drawn, but the overlay still becomes active.
 */
#include "rk-app/overlay/overlay_pass.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <iostream>

#include "rk-app-core/engine/engine_flags.h"
#include "rk-app/overlay/app_core_overlay.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_panels.h"
#include "rk-app/overlay/thumbnail_items.h"
#include "rk-ui/fonts.h"
#include "rk-ui/selectable_rich_text.h"
#include "rk-ui/style.h"

namespace rk::app {

namespace {

// The time step of the first pass, which has no earlier pass to measure from.
constexpr double kFirstFrameSeconds = 1.0 / 60.0;

// The GUI's focused text field or selectable rich text holds a selection.
bool text_selection() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // ImGui keeps the last edited field's text state after the field loses focus, so its ID has to
  // match the active item. The test against 0 stops two unset IDs from counting as a match.
  const bool field =
      g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId && g.InputTextState.HasSelection();
  return field || ui::rich_text_selected();
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> overlay_target_size(std::uint32_t width,
                                                            std::uint32_t height) {
  return {std::max(width, 1u), std::max(height, 1u)};
}

std::expected<void, platform::GpuError> ensure_overlay_target(OverlayGpu& gpu,
                                                              platform::GpuDevice& device,
                                                              std::uint32_t width,
                                                              std::uint32_t height) {
  // Compared after the clamp, so a 0 by 0 window matches its stored 1 by 1 target and does not
  // make a new one in every run.
  const auto [w, h] = overlay_target_size(width, height);
  if (gpu.target && gpu.target_width == w && gpu.target_height == h) return {};
  auto texture = device.create_texture({.label = "overlay target",
                                        .width = w,
                                        .height = h,
                                        .format = platform::TextureFormat::Rgba8UnormSrgb,
                                        .usage = platform::TextureUsage::TextureBinding |
                                                 platform::TextureUsage::RenderAttachment |
                                                 platform::TextureUsage::CopySrc});
  // Nothing in gpu changes until both the texture and its view exist. On a failure the old target,
  // its view and its recorded size still belong together, and the next call tries again.
  if (!texture) return std::unexpected(texture.error());
  auto view = texture->create_view();
  if (!view) return std::unexpected(view.error());
  gpu.target = std::move(*texture);
  gpu.target_view = std::move(*view);
  gpu.target_width = w;
  gpu.target_height = h;
  return {};
}

OverlayState create_overlay_state(bool dark, platform::GpuDevice* device,
                                  const ui::FontSources& fonts) {
  OverlayState state;
  state.dark = dark;
  state.gui = std::make_unique<ui::UiContext>();
  ui::install_fonts(*state.gui, fonts);
  ui::apply_theme(*state.gui, dark);
  if (device) {
    // Limits the GUI's own textures to what this device can hold.
    state.gui->set_max_texture_side(device->limits().max_texture_dimension_2d);
    // If this fails, or there is no device, gpu stays empty and render_overlay_frame takes its
    // path without drawing. The target starts out empty here and is made by ensure_overlay_target
    // in the first run that draws.
    if (auto renderer = ui::UiRenderer::create(*device)) {
      state.gpu.emplace(OverlayGpu{std::move(*renderer), {}, {}});
    }
  }
  return state;
}

ui::FrameOutput run_overlay_gui(ui::UiContext& gui, const OverlayFrame& frame,
                                const std::optional<ToolbarModel>& toolbar, const Keymap& keymap,
                                const ui::FrameInput& input, std::uint8_t& held_button,
                                ui::PanelCommands& commands,
                                const std::function<void()>& thumbnails,
                                const std::function<void()>& shell_gui) {
  gui.begin_frame(input);
  draw_overlay_panels(frame, commands);
  if (thumbnails) thumbnails();
  if (toolbar) {
    // The band's top is the inset less its height, so an inset of kToolbarHeight + 28 starts it at
    // 28; a smaller inset is held at 0 and never goes above the window.
    const std::uint8_t held = draw_toolbar_band(*toolbar, keymap, commands,
                                                std::max(frame.top_inset - kToolbarHeight, 0.0f));
    // The transition is found from the previous and the present button, so held_button may be
    // overwritten only after this call.
    append_held_nav_commands(held_button, held, commands);
    held_button = held;
  }
  if (shell_gui) shell_gui();
  return gui.end_frame();
}

std::optional<OverlayInstant> redraw_deadline(const std::optional<double>& repaint_after,
                                              OverlayInstant now) {
  if (!repaint_after) return std::nullopt;
  // A negative delay counts as zero, so the deadline never lies before now. A delay of 0.25 gives
  // now plus 250,000,000 ns.
  return now + std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::duration<double>(std::max(*repaint_after, 0.0)));
}

bool overlay_run_due(const OverlayState& state, OverlayInstant now,
                     std::chrono::nanoseconds refresh_period) {
  if (!state.overlay_active) return true;
  // Being dirty is not enough by itself: with a period of 16 ms and a pass at 100 ms, a change at
  // 105 ms is due only from 116 ms. Without an earlier pass there is nothing to wait for.
  const bool dirty = state.needs_redraw || (state.redraw_deadline && *state.redraw_deadline <= now);
  return dirty && (!state.last_pass_at || now - *state.last_pass_at >= refresh_period);
}

namespace {

// The GUI passes one overlay run may take: one for each input event waiting, and again when a
// pass laid itself out from stale sizes. Events beyond wait for the next run.
constexpr int kPassesPerRun = 16;

// The frame's snapshot with its fades at `now`.
OverlayFrame snapshot_with_fades(OverlayState& state, const AppCore& core,
                                 const ShellOverlayBlocks& shell, bool toolbar,
                                 OverlayInstant now) {
  OverlayFrame frame =
      snapshot_overlay_frame(core, shell, toolbar, state.folders_width, state.inspector_width);
  frame.folders_alpha = fade_step(frame.folders, state.folders_cache, state.folders_fade, now);
  frame.inspector_alpha =
      fade_step(frame.inspector, state.inspector_cache, state.inspector_fade, now);
  const float pill_fade = fade_step(frame.media_pill, state.pill_cache, state.pill_fade, now);
  // The pill carries its opacity inside its own block, so it can be written only when there is a
  // block after the fade step.
  if (frame.media_pill) frame.media_pill->opacity = pill_fade;
  // A set hidden_at counts as fading by itself, even while the alpha still reads 1.
  state.fading = frame.folders_alpha < 1 || frame.inspector_alpha < 1 || pill_fade < 1 ||
                 state.folders_fade.hidden_at || state.inspector_fade.hidden_at ||
                 state.pill_fade.hidden_at;
  return frame;
}

// One GUI pass over the core as it stands, with the next input event; what the user clicked is
// carried out before the next pass.
ui::FrameOutput overlay_gui_pass(OverlayState& state, AppCore& core, const OverlayWindow& window,
                                 const ShellOverlayBlocks& shell, OverlayInstant now, double dt) {
  // Comes before the snapshot, which needs to know whether there is a toolbar.
  const std::optional<ToolbarModel> toolbar = toolbar_model_for(core);
  const OverlayFrame frame = snapshot_with_fades(state, core, shell, toolbar.has_value(), now);
  ui::PanelCommands commands;
  // ImGui::GetIO answers for the current context, so this context has to be made current first.
  state.gui->make_current();
  ImGuiIO& io = ImGui::GetIO();
  // ImGui reads its input when a frame begins, so the event must be in io before run_overlay_gui
  // starts the frame.
  state.input.apply(io, window.scale);
  // What a text field copies goes to the system clipboard through the shell.
  io.ClipboardUserData = &state;
  // A plain function pointer can capture nothing, so the state reaches it through
  // ClipboardUserData. It only stores the text; the request to the shell is made after the pass.
  io.SetClipboardTextFn = [](void* user, const char* text) {
    static_cast<OverlayState*>(user)->copied_text = text;
  };
  // The Thumbnails tab takes the strip's scroll request in every pass that shows it.
  const AppCoreThumbItems items(core);
  // While the tab is not shown, the scroll request stays in the core for a later pass; a shown tab
  // takes it out, so it is used once.
  const bool thumbs = thumbnails_shown(core);
  const ThumbnailsPass thumbs_pass{
      .items = items,
      .dark = frame.dark,
      .panel_alpha = frame.panel_alpha,
      .top_inset = frame.top_inset,
      .width = state.folders_width,
      .scroll_request =
          thumbs ? std::exchange(core.thumbs.center_request, std::nullopt) : std::nullopt,
      .current = core.playlist.is_empty() ? std::nullopt
                                          : std::optional<std::uint64_t>(core.playlist.current)};
  const auto draw_thumbnails = [&] { show_thumbnails_window(thumbs_pass, state, commands); };
  // The size is the target's, not the window's, so the GUI is laid out for the texture it is
  // rendered into. Dereferencing state.gpu relies on the caller having checked it.
  const ui::FrameOutput out = run_overlay_gui(
      *state.gui, frame, toolbar, core.keymap,
      {.width = float(state.gpu->target_width),
       .height = float(state.gpu->target_height),
       .pixels_per_point = window.scale,
       .delta_seconds = dt},
      state.held_button, commands,
      thumbs ? std::function<void()>(draw_thumbnails) : std::function<void()>(), shell.shell_gui);
  // Read after the pass, since widgets choose the cursor while they are drawn.
  state.wanted_cursor = ImGui::GetMouseCursor();
  state.text_selected = text_selection();
  if (auto copied = std::exchange(state.copied_text, std::nullopt)) {
    core.shell_requests.push_back(
        shell::CopyToClipboard{shell::TextCopy{std::move(*copied), std::nullopt}});
  }
  state.pointer_over_ui = ImGui::GetIO().WantCaptureMouse;
  state.overlay_active = true;
  AppCoreOverlay target(core);
  // Runs after the frame has ended, so the core does not change while it is being drawn. The row
  // texts come from the same frame the user clicked in.
  execute_panel_commands(commands, tree_row_texts(frame), state, target, now);
  return out;
}

}  // namespace

void render_overlay_frame(OverlayState& state, AppCore& core, const OverlayWindow& window,
                          const ShellOverlayBlocks& shell, OverlayInstant now) {
  state.dark = core.dark;
  if (door_diag()) {
    const OverlayFrame frame =
        snapshot_overlay_frame(core, shell, toolbar_model_for(core).has_value(),
                               state.folders_width, state.inspector_width);
    *core.diagnostics << door_diag_line(frame, core) << '\n';
  }
  // The snapshot is taken for its effect on the fades and their caches; the frame itself is
  // dropped.
  if (!core.render_host) {
    snapshot_with_fades(state, core, shell, toolbar_model_for(core).has_value(), now);
    return;
  }
  if (!state.gpu || !state.gui) {
    const std::optional<ToolbarModel> toolbar = toolbar_model_for(core);
    const OverlayFrame frame = snapshot_with_fades(state, core, shell, toolbar.has_value(), now);
    // Without this, overlay_run_due would go on answering true at once; now the dirty and refresh
    // rules apply here too.
    state.overlay_active = true;
    AppCoreOverlay target(core);
    execute_panel_commands({}, tree_row_texts(frame), state, target, now);
    return;
  }
  platform::GpuDevice& device = core.render_host->device();
  ui::apply_theme(*state.gui, state.dark);
  // Returning here leaves last_pass_at and overlay_active as they were, so an overlay that was
  // never active stays due and tries again.
  if (auto made = ensure_overlay_target(*state.gpu, device, window.width, window.height); !made) {
    *core.diagnostics << "overlay: " << made.error().text << '\n';
    return;
  }
  // Measured before last_pass_at is overwritten, and held at 0 in case now lies before the
  // previous pass.
  double dt = state.last_pass_at ? std::max(elapsed_seconds(*state.last_pass_at, now), 0.0)
                                 : kFirstFrameSeconds;
  state.last_pass_at = now;
  // Every input event waiting gets a pass of its own, in order; only the last pass is shown.
  ui::FrameOutput out;
  for (int pass = 0;; ++pass) {
    out = overlay_gui_pass(state, core, window, shell, now, dt);
    // All passes of a run share one now, so time may advance only in the first: three events after
    // 16 ms move animations by 16 ms, not 48.
    dt = 0;
    // The test comes after the pass, so a run without input still draws once. With 20 events
    // waiting, 16 are handled here and 4 are left over.
    if (pass + 1 >= kPassesPerRun || !(state.input.pending() || out.discard)) break;
  }
  // Leftover events mark the overlay dirty, so they need no new input to get their run.
  if (state.input.pending()) state.needs_redraw = true;
  state.redraw_deadline = redraw_deadline(out.repaint_after, now);
  // The target is kept from run to run, so it is cleared first; otherwise earlier frames would
  // show through the translucent panels.
  auto rendered = state.gpu->renderer.render(out, state.gui->textures(),
                                             {.view = state.gpu->target_view, .clear = true});
  if (!rendered) *core.diagnostics << "overlay: " << rendered.error().text << '\n';
  // The host receives a pointer; the texture itself stays owned by state.gpu.
  core.render_host->set_ui_texture(&state.gpu->target);
}

}  // namespace rk::app
