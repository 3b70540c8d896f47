/*
 * Carries edits from the settings window's working state into the pending records that wait to be
 * taken. The form is compared with the last published Settings, while the key map relies on the
 * `keymap_edited` flag that `capture_key` sets and `live_apply` clears.
 */
#include "rk-app/dialogs/settings/settings_window_state.h"

#include <fmt/format.h>

namespace rk::app {

SettingsWindowState open_settings_state(const Settings& settings, const Keymap& keymap,
                                        std::uint32_t refresh_rate) {
  SettingsWindowState state;
  state.form = form_from_settings(settings, refresh_rate);
  state.current_settings = settings_from_form(state.form, settings);
  state.keys.keymap = keymap;
  return state;
}

void live_apply(SettingsWindowState& state, bool control_held) {
  Settings next = settings_from_form(state.form, state.current_settings);
  if (!same_settings(next, state.current_settings)) {
    state.current_settings = next;
    state.pending_settings = std::move(next);
    state.pending_settled = !control_held;
    // Dragging from 10 to 20 publishes 20 unsettled. Letting go at 20 changes nothing in the form,
    // so the branch below publishes it once more as settled; a change in the release frame itself
    // is settled at once.
    state.unsettled_published = control_held;
  } else if (state.unsettled_published && !control_held) {
    // The drag ended on the value already applied: now it is written.
    state.pending_settings = state.current_settings;
    state.pending_settled = true;
    state.unsettled_published = false;
  }
  if (state.keys.keymap_edited) {
    state.keys.keymap_edited = false;
    state.pending_keymap = state.keys.keymap;
  }
}

void settle_on_close(SettingsWindowState& state) {
  if (!state.unsettled_published) return;
  state.pending_settings = state.current_settings;
  state.pending_settled = true;
  state.unsettled_published = false;
}

std::string moved_binding_notice(const KeyChord& chord, Action previous) {
  return fmt::format("Moved {} from \xE2\x80\x9C{}\xE2\x80\x9D", fmt_key_chord(chord),
                     action_label(previous));
}

void capture_key(KeymapEditing& keys, std::optional<KeyCode> key, bool modifier_key,
                 const CaptureModifiers& modifiers) {
  if (!keys.capturing() || modifier_key || !key) return;
  // Tested before the modifiers are looked at, so Ctrl+Esc cancels as well and Esc can't be bound
  // here.
  if (*key == KeyCode::Esc) {
    keys.cancel_capture();
    return;
  }
  const KeyChord chord{.ctrl = modifiers.ctrl,
                       .shift = modifiers.shift,
                       .alt = modifiers.alt,
                       .cmd = modifiers.logo,
                       .key = *key};
  // Must come before `cancel_capture`, which resets the action and slot used here.
  const auto previous =
      keys.keymap.set_binding(Action(keys.capture_action), unsigned(keys.capture_slot), chord);
  keys.keymap_edited = true;
  keys.cancel_capture();
  if (previous) {
    keys.shortcut_notice = moved_binding_notice(chord, *previous);
  } else {
    // Drops the notice of an earlier move, which would otherwise seem to describe this binding.
    keys.shortcut_notice.reset();
  }
}

}  // namespace rk::app
