/*
 * Draws the key map editor anew on each frame, with its whole state in KeymapEditing. A click on a
 * slot stores its action and slot number there, and from then on that slot draws a prompt and a
 * Clear button in place of its chord. Clear and the reset change the key map, set keymap_edited
 * and end the capture. The status line reads the same state, so it needs no call from the rows.
 */
#include "rk-app/dialogs/settings/shortcuts_page.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

#include "rk-app/dialogs/settings/settings_rows.h"
#include "rk-app/dialogs/settings/settings_window.h"
#include "rk-ui/buttons.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::app {

namespace {

using A = Action;
constexpr std::array kNavigation = {A::Next,     A::Prev,  A::Random,  A::RandomPrev, A::PanLeft,
                                    A::PanRight, A::PanUp, A::PanDown, A::ZoomIn,     A::ZoomOut};
constexpr std::array kView = {A::ScaleFit,   A::ScaleFill,    A::ScaleOriginal, A::ToggleOriginal,
                              A::Info,       A::FullExif,     A::ShowText,      A::Help,
                              A::FolderTree, A::TogglePanels, A::OpenParent,    A::PrevFolder,
                              A::NextFolder, A::Fullscreen,   A::Recursive,     A::ShowArchives};
constexpr std::array kImageAndFile = {
    A::RotateCw,     A::RotateCcw, A::CompareToggle,   A::ComparePin, A::Copy,      A::CopyText,
    A::SaveRotation, A::Delete,    A::DeletePermanent, A::OpenFile,   A::OpenFolder};
constexpr std::array kAnimation = {A::PlayPause, A::FrameNext, A::FramePrev, A::MuteLiveAudio,
                                   A::ToggleSubtitles};
constexpr std::array kApplication = {A::Settings, A::About, A::Quit};

// The spans point into the arrays above and own nothing, so those arrays must keep static storage.
// An action missing from them gets no row on the page.
constexpr std::array<ShortcutGroup, 5> kGroups = {{{"Navigation", kNavigation},
                                                   {"View", kView},
                                                   {"Image & File", kImageAndFile},
                                                   {"Animation", kAnimation},
                                                   {"Application", kApplication}}};

// Overwrites a capture already running, so one slot at most waits for a key. The old notice goes
// too, or it would return to the status line once the capture ended.
void start_capture(KeymapEditing& keys, Action action, std::size_t slot) {
  keys.capture_action = std::uint8_t(action);
  keys.capture_slot = slot;
  keys.shortcut_notice.reset();
}

void shortcut_row(const rk::ui::Palette& p, KeymapEditing& keys, Action action, std::size_t slot) {
  // ImGui hides what follows "##" but hashes it into the widget's id. Action 3, slot 1 gives
  // "##3-1", which keeps two "Add" buttons on the page apart.
  const std::string id = fmt::format("##{}-{}", std::uint8_t(action), slot);
  if (keys.capture_action == std::uint8_t(action) && keys.capture_slot == slot) {
    // The group makes the lowered text one item, so SameLine puts Clear back at the top of the row
    // and not at the shifted height.
    ImGui::BeginGroup();
    // The text sits level with the button beside it.
    const float button_h = rk::ui::button_size("Clear").y;
    const float text_h = ImGui::GetTextLineHeight();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(button_h - text_h, 0.0f) / 2);
    colour_text("Press a key\xE2\x80\xA6", {14.5f, rk::ui::FontFamily::Proportional}, p.accent);
    ImGui::EndGroup();
    ImGui::SameLine();
    if (rk::ui::plain_button(p, ("Clear" + id).c_str()).clicked) {
      keys.keymap.remove_binding(action, unsigned(slot));
      keys.keymap_edited = true;
      keys.cancel_capture();
      keys.shortcut_notice.reset();
    }
    return;
  }
  const auto& chords = keys.keymap.bindings(action);
  // With one chord bound, slot 0 shows it and slot 1 offers "Add"; with none, the slots read "Set"
  // and "Add".
  if (slot < chords.size()) {
    if (rk::ui::plain_button(p, (fmt_key_chord(chords[slot]) + id).c_str()).clicked)
      start_capture(keys, action, slot);
  } else if (rk::ui::quiet_button(p, ((slot == 0 ? "Set" : "Add") + id).c_str()).clicked) {
    start_capture(keys, action, slot);
  }
}

}  // namespace

std::span<const ShortcutGroup> shortcut_groups() { return kGroups; }

void reset_shortcuts(KeymapEditing& keys) {
  keys.keymap = default_keymap();
  keys.keymap_edited = true;
  // A capture left running would put the next key press into the fresh defaults.
  keys.cancel_capture();
  keys.shortcut_notice.reset();
}

void shortcuts_status_line(const rk::ui::Palette& palette, const KeymapEditing& keys) {
  constexpr rk::ui::FontId kBody{14.5f, rk::ui::FontFamily::Proportional};
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The full height is taken before the text is known, so the early return below still leaves the
  // line as tall.
  ImGui::Dummy(ImVec2(width, kShortcutsStatusHeight));
  const std::string_view text = keys.capturing()       ? "Press a key to bind it. Esc cancels."
                                : keys.shortcut_notice ? std::string_view(*keys.shortcut_notice)
                                                       : std::string_view();
  if (text.empty()) return;
  const ImVec2 after = ImGui::GetCursorScreenPos();
  const float line =
      rk::ui::text_size(rk::ui::UiContext::current().font(kBody), kBody.size, text).y;
  ImGui::SetCursorScreenPos(
      ImVec2(at.x + kPageMarginX, at.y + std::max(kShortcutsStatusHeight - line, 0.0f) / 2));
  ImGui::PushClipRect(at, ImVec2(at.x + width - kPageMarginX, at.y + kShortcutsStatusHeight), true);
  ImGui::PushTextWrapPos(-1.0f);  // one line, cut at the page's right margin
  colour_text(text, kBody, keys.capturing() ? palette.accent : palette.text_weak);
  ImGui::PopTextWrapPos();
  ImGui::PopClipRect();
  // Drawing the text moved the cursor; the content below must start where the Dummy left it.
  ImGui::SetCursorScreenPos(after);
}

void shortcuts_page(const rk::ui::Palette& palette, KeymapEditing& keys) {
  for (const ShortcutGroup& group : kGroups) {
    section(palette, group.name, [&] {
      for (const Action action : group.actions) {
        // Side by side the slots run from the card's right edge leftward: slot 0 outermost.
        const bool stacked = row_is_stacked(ImGui::GetContentRegionAvail().x);
        const std::string label(action_label(action));
        card_row(palette, label, nullptr, [&] {
          // The slot drawn first stands on the left, so slot 1 goes first when the row is not
          // stacked. `1 - first` is the other slot.
          const std::size_t first = stacked ? 0 : 1;
          shortcut_row(palette, keys, action, first);
          ImGui::SameLine(0, 8.0f);
          shortcut_row(palette, keys, action, 1 - first);
        });
      }
    });
    ImGui::Dummy(ImVec2(0, kSectionGap));
  }
  if (rk::ui::plain_button(palette, "Reset shortcuts to defaults").clicked) reset_shortcuts(keys);
}

}  // namespace rk::app
