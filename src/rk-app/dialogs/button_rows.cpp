/*
 * Turns a dialog's state into a short list of buttons, places them against the right edge and
 * reports a click through the caller's choice. The list is rebuilt on each pass, so whether a
 * button is enabled follows the state of that frame. Positions are worked out in one loop and the
 * buttons added in a second one, because the two run in opposite directions.
 */
#include "rk-app/dialogs/button_rows.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "rk-app/dialogs/prompt_bodies.h"
#include "rk-ui/buttons.h"
#include "rk-ui/extra_widgets.h"

namespace rk::app {

namespace {

enum class Look : std::uint8_t { Plain, Accent, Danger };

struct RowButton {
  const char* label;
  Look look;
  // Written to the caller's choice when the button is clicked.
  DialogChoice records;
  bool enabled = true;
  bool takes_focus = false;
};

// The order is from the right edge inward: the first entry is the rightmost button. An empty list
// means no row.
std::vector<RowButton> row_of(const DialogState& state) {
  using C = DialogChoice;
  switch (state.kind) {
    case DialogKind::About:
      return {};
    case DialogKind::Settings:
      return {{"Done", Look::Accent, C::Confirmed}};
    case DialogKind::ConfirmDelete:
      return {{"Cancel", Look::Plain, C::Cancelled},
              {"Delete", Look::Danger, C::Confirmed, true, true}};
    case DialogKind::Message:
      return {{"OK", Look::Accent, C::Confirmed, true, true}};
    case DialogKind::Password:
      return {{"Cancel", Look::Plain, C::Cancelled},
              {"Unlock", Look::Accent, C::Confirmed, !state.busy}};
    case DialogKind::AskImage:
      return {{"Cancel", Look::Plain, C::Cancelled},
              {"Ask", Look::Accent, C::Confirmed, has_visible_text(state.question)}};
    case DialogKind::OpeningArchive:
      return {{"Cancel", Look::Plain, C::Cancelled}};
  }
  return {};
}

}  // namespace

void button_row(const rk::ui::Palette& palette, DialogState& state, DialogChoice& choice) {
  constexpr float kSpacing = 14.0f;
  const std::vector<RowButton> buttons = row_of(state);
  if (buttons.empty()) return;
  // Positions from the right edge; the buttons are then added left to right.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  const float top = ImGui::GetCursorPosY();
  const float row_height = ImGui::GetContentRegionAvail().y;
  std::vector<float> lefts(buttons.size());
  // With the right edge at 366 and two 96-point buttons, the first starts at 270 and the second at
  // 270 - 14 - 96 = 160.
  float x = right;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    x -= rk::ui::button_size(buttons[i].label).x;
    lefts[i] = x;
    x -= kSpacing;
  }
  // The test comes before the decrement, so the unsigned index stops after 0 without wrapping.
  for (std::size_t i = buttons.size(); i-- > 0;) {
    const RowButton& b = buttons[i];
    const ImVec2 size = rk::ui::button_size(b.label);
    ImGui::SetCursorPos(ImVec2(lefts[i], top + std::max((row_height - size.y) / 2, 0.0f)));
    // Lasts until the end of this iteration, so it covers this button alone.
    rk::ui::DisabledScope disabled(!b.enabled);
    rk::ui::Response r;
    switch (b.look) {
      case Look::Plain:
        r = rk::ui::plain_button(palette, b.label);
        break;
      case Look::Accent:
        r = rk::ui::filled_button(palette.accent, b.label);
        break;
      case Look::Danger:
        r = rk::ui::filled_button(palette.danger, b.label);
        break;
    }
    // Focus is taken only when no widget has it, so the row does not pull it away from one that
    // does.
    if (b.takes_focus && ImGui::GetFocusID() == 0) {
      ImGui::SetFocusID(r.id, ImGui::GetCurrentWindow());
      ImGui::GetCurrentContext()->NavDisableHighlight = false;
    }
    // Without a click the choice keeps the value it came in with.
    if (r.clicked && b.enabled) {
      // The progress object may be null; Cancel then just records its choice.
      if (state.kind == DialogKind::OpeningArchive && state.archive_progress) {
        state.archive_progress->cancelled.store(true);
      }
      choice = b.records;
    }
  }
}

}  // namespace rk::app
