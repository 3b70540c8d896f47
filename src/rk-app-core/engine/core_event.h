#pragma once
// CoreEvent: everything that happens to the viewer, as the application core's event entry takes
// it: input from the main window, the frame tick, size changes, what the dialog windows answer,
// and the answers of the folder scan and the archive open. The shell builds the window and
// dialog variants; the core's own polls build ScanSnapshot, ScanFinished and ArchiveOpened.
//
// Plain values, made and consumed on the main thread. A typed password travels as a
// SecureString, wiped whenever the event (or anything it moved into) is released.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "rk-app-core/engine/dialog_kind.h"
#include "rk-app-core/settings/key_code.h"
#include "rk-app-core/settings/keymap.h"
#include "rk-app-core/settings/settings.h"
#include "rk-source/opened_source.h"
#include "rk-source/secure_string.h"

namespace rk::app {

// What a dialog window answered.
namespace dialog {
struct Closed {
  std::optional<DialogKind> kind;  // the window's kind; none when not known
};
struct PasswordEntered {
  std::optional<rk::source::SecureString> password;
};
struct PasswordCancelled {};
struct QuestionAsked {
  std::string question;
};
struct SettingsEdited {
  std::optional<Settings> settings;
  std::optional<Keymap> keymap;
  // False while the user still drags the control that made the change: apply the Settings at
  // once, write settings.toml when a settled record follows.
  bool settled = true;
};
struct SettingsDone {};
struct ArchiveOpenCancelled {};
struct DeleteAnswered {
  bool confirmed = false;
};
struct Dismissed {};
}  // namespace dialog

using DialogOutcome =
    std::variant<dialog::Closed, dialog::PasswordEntered, dialog::PasswordCancelled,
                 dialog::QuestionAsked, dialog::SettingsEdited, dialog::SettingsDone,
                 dialog::ArchiveOpenCancelled, dialog::DeleteAnswered, dialog::Dismissed>;

namespace event {
struct KeyDown {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool cmd = false;
  bool repeat = false;  // the platform's auto-repeat
  KeyCode key = KeyCode::Space;
};
struct KeyUp {
  KeyCode key = KeyCode::Space;
};
struct FocusLost {};
struct ThemeChanged {
  bool os_dark = true;
};
struct Tick {
  std::chrono::steady_clock::time_point now;
};
struct Resized {
  std::uint32_t width = 0;  // physical pixels of the client area
  std::uint32_t height = 0;
  float scale = 1.0f;  // DPI scale factor
};
struct CursorMoved {
  float x = 0;  // physical pixels, client area
  float y = 0;
};
// Unit 1: pixel deltas (touchpads); any other value: lines (wheels).
inline constexpr std::uint32_t kWheelPixels = 1;
struct Wheel {
  std::uint32_t unit = 0;
  float dx = 0;
  float dy = 0;
};
struct Pinch {
  float delta = 0;
};
struct DoubleClick {};
struct Dialog {
  DialogOutcome outcome;
};
struct ScanSnapshot {
  rk::source::OpenedSource opened;
};
struct ScanFinished {};
struct ArchiveOpened {
  rk::source::OpenedSource opened;
};
}  // namespace event

using CoreEvent =
    std::variant<event::KeyDown, event::KeyUp, event::FocusLost, event::ThemeChanged, event::Tick,
                 event::Resized, event::CursorMoved, event::Wheel, event::Pinch, event::DoubleClick,
                 event::Dialog, event::ScanSnapshot, event::ScanFinished, event::ArchiveOpened>;

}  // namespace rk::app
