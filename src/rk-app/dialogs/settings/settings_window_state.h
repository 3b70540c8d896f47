#pragma once
// What the settings window keeps from frame to frame: the form its pages edit, the Settings it
// published last and the record waiting for the shell, the key map being edited with its key
// capture, the selected tab, the subtitle preview and the AI page's endpoint test.
//
// Live apply: after every frame `live_apply` turns the form into Settings; when they differ from
// what the window published last, they become `pending_settings`, which the shell takes and hands
// to the core (dialog::SettingsEdited). While the pointer holds a control (a slider being
// dragged) the record is marked unsettled: the core applies it at once and writes settings.toml
// only once the value settles, when live_apply publishes it again as settled.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "rk-app-core/settings/keymap.h"
#include "rk-app-core/settings/settings.h"
#include "rk-app-core/text/endpoint_test_state.h"
#include "rk-app/dialogs/settings/settings_form.h"
#include "rk-ui/texture_registry.h"

namespace rk::app {

enum class SettingsPage : std::uint8_t { General = 0, Appearance, Subtitles, AI, Shortcuts };

inline constexpr std::uint8_t kNoCapture = 255;

// The Shortcuts page's working copy of the key map and its key capture.
struct KeymapEditing {
  Keymap keymap;
  std::uint8_t capture_action = kNoCapture;    // the action whose slot waits for a key
  std::size_t capture_slot = 0;                // 0 or 1
  bool keymap_edited = false;                  // changed since it was last published
  std::optional<std::string> shortcut_notice;  // "Moved Ctrl+C from “Copy image”"

  bool capturing() const { return capture_action != kNoCapture; }
  void cancel_capture() {
    capture_action = kNoCapture;
    capture_slot = 0;
  }
};

// The Subtitles page's preview texture and what it was drawn from.
struct SubtitlePreviewKey {
  SubtitleStyle style;
  std::uint32_t width = 0, height = 0;
  Rgb background{};
};
struct SubtitlePreviewCache {
  rk::ui::UiTexture texture;
  SubtitlePreviewKey key;
};

struct SettingsWindowState {
  SettingsForm form;
  Settings current_settings;                 // what the window published last
  std::optional<Settings> pending_settings;  // published, not yet taken by the shell
  bool pending_settled = true;               // the pending record may be written to disk
  bool unsettled_published = false;          // a held control's value is not written yet
  KeymapEditing keys;
  std::optional<Keymap> pending_keymap;
  SettingsPage page = SettingsPage::General;
  SubtitlePreviewCache preview;
  EndpointTestState endpoint_test;  // the AI page's test and the models it listed
  // Why the General page's folder chooser could not be shown, until "Choose…" is used again.
  std::optional<std::string> folder_chooser_error;
};

// The state of a window opened on these Settings and Keymap: the form, and as the published
// record the round trip of the Settings through it, so the first frame publishes nothing.
SettingsWindowState open_settings_state(const Settings& settings, const Keymap& keymap,
                                        std::uint32_t refresh_rate);

// Publishes the form when it changed (replacing a record the shell has not taken), and a copy of
// the key map when it was edited. `control_held`: the pointer holds a control in this frame.
void live_apply(SettingsWindowState& state, bool control_held);

// At close: a value published while a control was held is published again, settled, so it is
// written even when the window closes before the pointer lets go.
void settle_on_close(SettingsWindowState& state);

// The Shortcuts page's notice that a chord was taken from another action.
std::string moved_binding_notice(const KeyChord& chord, Action previous);

// The shell's key capture, for a key pressed in the settings window while a slot waits for one:
// a modifier key alone and a key without a key code are ignored (the capture goes on), Esc
// cancels it, any other key becomes the chord with `modifiers` and is bound to the waiting slot.
struct CaptureModifiers {
  bool ctrl = false, shift = false, alt = false, logo = false;
};
void capture_key(KeymapEditing& keys, std::optional<KeyCode> key, bool modifier_key,
                 const CaptureModifiers& modifiers);

}  // namespace rk::app
