/*
 * Draws the contents of the small dialogs in immediate mode: each pass reads the dialog state,
 * lays out the widgets and stores edits straight back into that state. A body finishes its dialog
 * only by setting the choice it was handed, and leaves it alone otherwise. Keyboard handling
 * depends on call order, because ImGui's item queries refer to the widget submitted last. The
 * progress body also reads counters that can change while it draws.
 */
#include "rk-app/dialogs/prompt_bodies.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "rk-app/dialogs/dialog_text.h"
#include "rk-app/dialogs/progress_text.h"
#include "rk-platform/linux_texts.h"
#include "rk-platform/utf8_text.h"
#include "rk-ui/extra_widgets.h"
#include "rk-ui/lead_row.h"
#include "rk-ui/row_widgets.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::app {

namespace {

using rk::ui::Icon;
using rk::ui::IconTone;
using rk::ui::Palette;

constexpr rk::ui::Colour kErrorRed = rk::ui::Colour::rgb(0xDC, 0x5A, 0x5A);

// Looks up both Enter keys through ImGui's key map, where a negative index means that the key is
// not mapped. Passing false turns key repeat off, so holding Enter down counts once.
bool enter_pressed_this_frame() {
  const ImGuiIO& io = ImGui::GetIO();
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
    const int index = io.KeyMap[key];
    if (index >= 0 && ImGui::IsKeyPressed(index, false)) return true;
  }
  return false;
}

// A one-line row of the standard control height over the available width, its contents centred
// vertically: a spinner, 6 points, then the text in the body style.
void spinner_row(const Palette& palette, const char* text) {
  const float height = rk::ui::UiContext::current().style().interact_size.y;
  ImGui::BeginGroup();
  rk::ui::spinner(palette, height * 0.6f);
  ImGui::SameLine(0, 6);
  ImGui::AlignTextToFramePadding();
  // SameLine and the padding call submit no item, so this is still the top of the spinner. The
  // text is centred on it: with a height of 30 the spinner is 18 tall, and a 14-point line starts
  // 2 below its top.
  const float top = ImGui::GetItemRectMin().y;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x,
                                   top + (height * 0.6f - ImGui::GetTextLineHeight()) / 2));
  sized_text(text, kBodySize, palette.text);
  ImGui::EndGroup();
}

}  // namespace

bool has_visible_text(std::string_view text) {
  return !rk::platform::trim_white_space(text).empty();
}

void confirm_delete_body(const Palette& palette, const DialogState& state) {
  rk::ui::lead_row(palette, Icon::Trash, IconTone::Danger, [&] {
    wrapped_text(state.text, 16.0f, palette.text);
    vertical_space(6);
    // Said before the warning: the user pressed Delete expecting the Trash.
    if (state.error_line) wrapped_text(*state.error_line, kBodySize, palette.text);
    wrapped_text("This operation cannot be undone.", kBodySize, palette.text_weak);
  });
}

void message_body(const Palette& palette, DialogState& state, DialogChoice& choice) {
  rk::ui::lead_row(palette, Icon::Warning, IconTone::Caution, [&] {
    wrapped_text(state.text, 15.0f, palette.text);
    // Returns from the lambda only, leaving a dialog without the box with just its message.
    if (state.archive_checkbox == ArchiveCheckbox::NotOffered) return;
    vertical_space(14);
    // ImGui edits a bool, so the three-valued state is copied out and written back only when the
    // box is toggled.
    bool ticked = state.archive_checkbox == ArchiveCheckbox::Ticked;
    ImGui::PushFont(rk::ui::UiContext::current().font(rk::ui::TextStyle::Body));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, 2));
    if (ImGui::Checkbox("Don't show archives", &ticked)) {
      state.archive_checkbox = ticked ? ArchiveCheckbox::Ticked : ArchiveCheckbox::Unticked;
    }
    // A click leaves the keyboard focus on the box, which Space ticks; Enter still presses OK.
    if (rk::ui::enter_pressed_on_focused_item()) choice = DialogChoice::Confirmed;
    ImGui::PopStyleVar();
    ImGui::PopFont();
  });
}

void password_body(const Palette& palette, DialogState& state, DialogChoice& choice) {
  rk::ui::lead_row(palette, Icon::Lock, IconTone::Weak, [&] {
    wrapped_text(state.text, 15.0f, palette.text);
    vertical_space(16);
    {
      // The scope ends with this block, so the status row below is not drawn as disabled.
      rk::ui::DisabledScope disabled(state.busy);
      // Gives the focus to the next widget submitted, so it has to come before the field. While
      // busy the field cannot take it.
      if (!state.busy && state.focus_first) ImGui::SetKeyboardFocusHere();
      rk::ui::TextField(state.password.bytes(), "Password")
          .width(ImGui::GetContentRegionAvail().x)
          .password()
          .show(palette, "##password");
      // Enter ends the edit (the field lets go of the focus): a submit, empty or not.
      if (ImGui::IsItemDeactivated() && enter_pressed_this_frame()) {
        // Losing the focus is not enough by itself, as a click elsewhere or Escape also ends the
        // edit; the Enter check tells a submit from those.
        choice = DialogChoice::Confirmed;
      }
    }
    vertical_space(12);
    if (state.busy) {
      spinner_row(palette, "Checking\xE2\x80\xA6");
    } else if (state.error_line) {
      wrapped_text(*state.error_line, kBodySize, kErrorRed);
    } else {
      // Keeps a line in place of the status, so the dialog does not grow when a one-line status
      // appears.
      wrapped_text(" ", kBodySize, palette.text);
    }
  });
}

void ask_image_body(const Palette& palette, DialogState& state, DialogChoice& choice) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  wrapped_text("Ask a question about this image:", 15.0f, palette.text);
  vertical_space(12);
  if (state.focus_first) ImGui::SetKeyboardFocusHere();
  ImFont* font = ui.font(rk::ui::TextStyle::Body);
  ImGui::PushFont(font);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 8));
  // Four lines plus the 8-point padding above and below: a line height of 14 gives 72.
  const float rows = 4 * ImGui::GetTextLineHeight() + 2 * 8;
  ui.note_text(state.question);
  ImGui::InputTextMultiline("##question", &state.question,
                            ImVec2(ImGui::GetContentRegionAvail().x, rows));
  ImGui::PopStyleVar();
  ImGui::PopFont();
  // The multiline input has no hint of its own, so one is painted over it. This must follow the
  // field directly, since its position comes from the last item's rectangle.
  if (state.question.empty()) {
    // The hint, where the text would start.
    const ImVec2 at(ImGui::GetItemRectMin().x + 8, ImGui::GetItemRectMin().y + 8);
    ImGui::GetWindowDrawList()->AddText(
        font, font->FontSize, at, palette.text_weak.packed(),
        "e.g. What products are visible? What year does this look like?");
  }
  // Ctrl+Enter ends the edit (the field lets go of the focus); plain Enter adds a line.
  const bool focused = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
  const ImGuiIO& io = ImGui::GetIO();
  // The edit may already have ended in the frame that sees the key, which is why a field
  // deactivated just now still counts as focused. A question of blanks only is not submitted, and
  // the dialog stays open.
  if (enter_pressed_this_frame() && (io.KeyCtrl || io.KeySuper) && focused &&
      has_visible_text(state.question)) {
    choice = DialogChoice::Confirmed;
  }
  vertical_space(8);
  wrapped_text(rk::platform::texts::kAskSubmitHint, 12.0f, palette.text_weak);
}

void progress_body(const Palette& palette, const DialogState& state) {
  wrapped_text(state.text, 15.0f, palette.text);
  vertical_space(18);
  const auto& progress = state.archive_progress;
  // No counters exist yet, so there is no bar to draw; a zero total later gives the same word in
  // the numbers line, under an empty bar.
  if (!progress) {
    spinner_row(palette, "Preparing\xE2\x80\xA6");
    return;
  }
  rk::ui::UiContext::current().request_repaint_after(0.0);
  {
    // Relaxed loads are enough because the counters are only displayed and no other data is read
    // on the strength of them.
    const std::uint64_t read = progress->bytes_read.load(std::memory_order_relaxed);
    const std::uint64_t total = progress->total.load(std::memory_order_relaxed);
    rk::ui::progress_bar(palette, float(progress_fraction(read, total)));
  }
  vertical_space(8);
  const std::uint64_t read = progress->bytes_read.load(std::memory_order_relaxed);
  const std::uint64_t total = progress->total.load(std::memory_order_relaxed);
  wrapped_text(progress_line(read, total), 12.5f, palette.text_weak);
}

}  // namespace rk::app
