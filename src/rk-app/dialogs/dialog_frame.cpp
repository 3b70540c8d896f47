/*
 * Runs a dialog window's frame from input to presented picture. The GUI pass draws the panels and
 * returns a choice, which is stored in the dialog's state before the surface is touched, so a
 * frame that cannot be shown still keeps its decision. The last step turns the GUI's wish for
 * another frame into a flag or a time in that same state. The order matters: the GL context and
 * the GUI context are made current first, and the held-control check runs before the GUI frame
 * ends.
 */
#include "rk-app/dialogs/dialog_frame.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "rk-app/dialogs/about_body.h"
#include "rk-app/dialogs/button_rows.h"
#include "rk-app/dialogs/prompt_bodies.h"
#include "rk-platform/gl_context_scope.h"
#include "rk-platform/open_address.h"
#include "rk-ui/palette.h"
#include "rk-ui/style.h"

namespace rk::app {

namespace {

constexpr float kRowMargin = kDialogRowMargin;
constexpr float kBodyMargin = 22.0f;
constexpr float kAboutMargin = 8.0f;  // the toolkit's default central-panel margin

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

// A fixed panel filled with the style's panel colour, without border or rounding.
bool begin_panel(const char* name, ImVec2 pos, ImVec2 size, float margin,
                 const rk::ui::Style& style) {
  // Position and size apply to the next Begin, so they must be set before it.
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, style.panel_fill.packed());
  const bool open = ImGui::Begin(name, nullptr, kPanelFlags);
  // Begin has already taken the padding, rounding, border and colour for this window. Popping here
  // keeps them from reaching windows opened inside the panel. The 3 must match the number of style
  // variables pushed above.
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  // The toolkit wants End after Begin even when this is false, so callers call it outside their
  // if.
  return open;
}

}  // namespace

void open_in_browser(const char* address) { rk::platform::open_web_address(address); }

DialogChoice dialog_gui_pass(DialogState& state, const rk::ui::UiTexture* about_icon, ImVec2 size,
                             AddressOpener open_address, SettingsWindowState* settings,
                             const SettingsServices* services, const DialogToast* toast) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  const rk::ui::Style& style = ui.style();
  const rk::ui::Palette palette = rk::ui::palette(style.dark);
  DialogChoice choice = DialogChoice::Open;

  float body_height = size.y;
  if (state.kind != DialogKind::About) {
    // The row is one control high plus a margin above and below. With a 32-point control and
    // 14-point margins that is 60, which leaves 140 for the body of a 200-point window; a window
    // lower than the row gets a body height of 0.
    const float row_height = style.interact_size.y + 2 * kRowMargin;
    body_height = std::max(size.y - row_height, 0.0f);
    if (begin_panel("##dialog-buttons", ImVec2(0, body_height), ImVec2(size.x, row_height),
                    kRowMargin, style)) {
      // The separator line along the panel's whole top edge, margins included.
      ImDrawList* list = ImGui::GetWindowDrawList();
      // Passing false replaces the panel's clip rectangle rather than intersecting with it, so the
      // line can cross the padding. The half-point offset below puts a 1-point line exactly inside
      // the panel's first point of height.
      list->PushClipRect(ImVec2(0, body_height), ImVec2(size.x, size.y), false);
      list->AddLine(ImVec2(0, body_height + 0.5f), ImVec2(size.x, body_height + 0.5f),
                    style.noninteractive.outline.packed(), 1.0f);
      list->PopClipRect();
      // The row runs before the body and shares its choice, so a body that sets it in the same
      // pass has the last word.
      button_row(palette, state, choice);
    }
    ImGui::End();
  }

  const float margin = state.kind == DialogKind::About      ? kAboutMargin
                       : state.kind == DialogKind::Settings ? 0.0f
                                                            : kBodyMargin;
  if (begin_panel("##dialog-body", ImVec2(0, 0), ImVec2(size.x, body_height), margin, style)) {
    // 0 wraps text at the right end of the window's content region.
    ImGui::PushTextWrapPos(0.0f);
    switch (state.kind) {
      case DialogKind::About:
        about_body(palette, about_icon, open_address);
        break;
      case DialogKind::Settings:
        // The services argument is a temporary here, copied or empty, and ends with this call, so
        // the body must not keep a reference to it.
        if (settings) settings_window_body(*settings, services ? *services : SettingsServices{});
        break;
      case DialogKind::ConfirmDelete:
        confirm_delete_body(palette, state);
        break;
      case DialogKind::Message:
        message_body(palette, state, choice);
        break;
      case DialogKind::Password:
        password_body(palette, state, choice);
        break;
      case DialogKind::AskImage:
        ask_image_body(palette, state, choice);
        break;
      case DialogKind::OpeningArchive:
        progress_body(palette, state);
        break;
    }
    ImGui::PopTextWrapPos();
  }
  ImGui::End();
  // Drawn after the body panel has ended, with the body's height given so that it can stay above
  // the row.
  if (toast) draw_dialog_toast(*toast, body_height);
  return choice;
}

void record_choice(DialogState& state, DialogChoice frame_choice) {
  // A frame without a decision leaves an earlier one in place until it is taken.
  if (frame_choice == DialogChoice::Open) return;
  state.choice = frame_choice;
  if (frame_choice != DialogChoice::Confirmed) return;
  if (state.kind == DialogKind::Password) {
    // A copy: the edit buffer keeps its text until a re-prompt or the release wipes it. The
    // copy it replaces is zeroed as it goes.
    state.password_out.emplace(state.password.view());
  } else if (state.kind == DialogKind::AskImage) {
    state.question_out = state.question;
  }
}

// Leaves at most one of the two set: the flag for a redraw at once, or the time for a later one.
// Both are overwritten, so any request that must survive has to be added after this call.
void schedule_next_redraw(DialogState& state, std::optional<double> delay_seconds,
                          DialogInstant now, bool frame_dropped) {
  state.redraw_requested = false;
  if (delay_seconds && *delay_seconds <= 0.0) {
    state.redraw_at.reset();
    state.redraw_requested = true;
  } else if (delay_seconds && std::isfinite(*delay_seconds) && *delay_seconds < 86400.0) {
    state.redraw_at = now + std::chrono::duration_cast<DialogInstant::duration>(
                                std::chrono::duration<double>(*delay_seconds));
  } else {
    state.redraw_at.reset();
  }
  // Fills in only when nothing is planned: a dropped frame with a delay of 0.5 keeps its 500 ms.
  if (frame_dropped && !state.redraw_requested && !state.redraw_at) {
    state.redraw_at = now + kDroppedFrameRetry;
  }
}

bool control_held_now() { return ImGui::IsAnyItemActive() && ImGui::IsMouseDown(0); }

void run_dialog_frame(DialogWindow& dialog, DialogInstant now,
                      rk::hud::SubtitleRasterizer* rasterizer) {
  rk::platform::GlContextScope context(*dialog.window);
  DialogState& state = dialog.state;
  rk::ui::UiContext& ui = *dialog.gui;
  const float ppp = dialog_scale(dialog);
  // The first frame has no predecessor and counts as 1/60 s. Later steps are held between 0 and 1
  // s, so a window left undrawn for a minute advances its animations by one second at most.
  const double dt =
      dialog.last_frame_at
          ? std::clamp(std::chrono::duration<double>(now - *dialog.last_frame_at).count(), 0.0, 1.0)
          : 1.0 / 60.0;
  dialog.last_frame_at = now;

  ui.make_current();
  dialog.gui_input->new_frame(ppp);
  // The surface is measured in pixels and the GUI pass in points: 760 pixels at a scale of 2 are
  // 380 points.
  const float width = float(dialog.surface_config.width);
  const float height = float(dialog.surface_config.height);
  ui.begin_frame({.width = width, .height = height, .pixels_per_point = ppp, .delta_seconds = dt});
  rk::ui::apply_theme(ui, state.dark);
  // Lent for this pass only and cleared after it, so the dialog holds no pointer to it between
  // frames.
  dialog.services.rasterizer = rasterizer;
  const DialogChoice choice = dialog_gui_pass(
      state, dialog.about_icon ? &dialog.about_icon : nullptr, ImVec2(width / ppp, height / ppp),
      open_in_browser, &dialog.settings, &dialog.services, &dialog.toast);
  const bool held = control_held_now();
  const rk::ui::FrameOutput out = ui.end_frame();
  dialog.services.rasterizer = nullptr;

  // A request for one pass. It is cleared before the surface is acquired, so a dropped frame does
  // not ask for the focus again.
  state.focus_first = false;
  if (state.kind == DialogKind::Settings) live_apply(dialog.settings, held);
  record_choice(state, choice);

  auto frame = dialog.surface->acquire();
  if (!frame) {
    // Configured again for the next frame; this one is lost, and the window still wants a
    // picture, so a redraw is scheduled all the same.
    (void)dialog.surface->configure(*dialog.device, dialog.surface_config);
    schedule_next_redraw(state, out.repaint_after, now, true);
    // Must follow the scheduling call, which resets the flag.
    if (dialog.gui_input->has_held_input()) state.redraw_requested = true;
    return;
  }
  if (auto view = frame->texture.create_view()) {
    (void)dialog.gui_renderer->render(out, ui.textures(), {.view = *view, .clear = true});
  }
  dialog.surface->present(*frame);
  schedule_next_redraw(state, out.repaint_after, now, false);
  // A key released before this frame saw it is let go in the next one.
  if (dialog.gui_input->has_held_input()) state.redraw_requested = true;
}

}  // namespace rk::app
