/*
 * Sorts each event of the open dialog through a fixed chain, where the first taker ends it.
 * Modifier state is stored first, then a running key capture may claim the event, then Esc or a
 * close request becomes a dismissal. What is left goes to the GUI input and then to the window's
 * own handling of size, scale and redraw.
 */
#include "rk-app/shell/dialog_events.h"

#include "rk-app/shell/app.h"
#include "rk-app/shell/key_index.h"
#include "rk-core/overloaded.h"

namespace rk::app {

namespace {

namespace we = platform::window_event;
using platform::PhysicalKey;

using rk::core::Overloaded;

bool is_modifier_key(PhysicalKey key) {
  switch (key) {
    case PhysicalKey::AltLeft:
    case PhysicalKey::AltRight:
    case PhysicalKey::ControlLeft:
    case PhysicalKey::ControlRight:
    case PhysicalKey::ShiftLeft:
    case PhysicalKey::ShiftRight:
    case PhysicalKey::SuperLeft:
    case PhysicalKey::SuperRight:
      return true;
    default:
      return false;
  }
}

// The Shortcuts page waits for a chord: keys and modifier changes are the capture's, and only
// redraw the window. False when the event is not the capture's.
bool capture_event(DialogWindow& dialog, const platform::WindowEventKind& kind) {
  KeymapEditing& keys = dialog.settings.keys;
  if (dialog.state.kind != DialogKind::Settings || !keys.capturing()) return false;
  if (std::holds_alternative<we::ModifiersChanged>(kind)) return true;
  const auto* key = std::get_if<we::Key>(&kind);
  if (!key) return false;
  // Releases and unidentified keys bind nothing, yet still count as the capture's below, so
  // neither reaches the GUI.
  if (key->pressed && key->key != PhysicalKey::Unidentified) {
    const DialogModifiers& held = dialog.state.modifiers;
    capture_key(keys, key_index_of(key->key), is_modifier_key(key->key),
                {held.ctrl, held.shift, held.alt, held.logo});
  }
  return true;
}

// Esc and the close button: the core decides what closing means (AppCore's dialog outcomes).
void hand_dismissal(App& app) {
  DialogOutcome closed = dialog::Closed{app.dialog->state.kind};
  app.core.handle_event(event::Dialog{std::move(closed)});
}

}  // namespace

bool is_dialog_event(const App& app, const platform::WindowEvent& event) {
  // Checks that a dialog exists before reading its window; dispatch_dialog_event dereferences
  // app.dialog unchecked, so it needs this to hold first.
  return app.dialog && event.window_id == app.dialog->window->window_id();
}

void dispatch_dialog_event(App& app, platform::WindowEvent& event) {
  DialogWindow& dialog = *app.dialog;
  DialogState& state = dialog.state;
  // Must come before the capture, which reads the held modifiers from state: Ctrl down, then J, is
  // captured as Ctrl+J.
  if (const auto* m = std::get_if<we::ModifiersChanged>(&event.kind)) {
    state.modifiers = {m->ctrl, m->shift, m->alt, m->cmd};
  }
  // Asked before the Esc test below, so Esc during a capture goes to capture_key and does not
  // dismiss the window.
  if (capture_event(dialog, event.kind)) {
    state.redraw_requested = true;
    return;
  }
  const auto* key = std::get_if<we::Key>(&event.kind);
  if (std::holds_alternative<we::CloseRequested>(event.kind) ||
      (key && key->pressed && key->key == PhysicalKey::Escape)) {
    hand_dismissal(app);
    return;
  }

  // The GUI sees the event before the visit, whatever its kind; without a native event, wanted is
  // false.
  const bool wanted = event.native && dialog.gui_input->process_event(*event.native);
  std::visit(Overloaded{
                 [&](const we::Resized& size) {
                   resize_dialog_surface(dialog, size.width, size.height);
                   state.redraw_requested = true;
                 },
                 [&](const we::RedrawRequested&) { state.redraw_requested = true; },
                 [&](const we::ScaleChanged& change) {
                   rescale_dialog_window(dialog, change.width, change.height);
                 },
                 [&](const auto&) {
                   // Other kinds redraw only if the GUI asked for it, while a resize or redraw
                   // request does so regardless.
                   if (wanted) state.redraw_requested = true;
                 },
             },
             event.kind);
}

}  // namespace rk::app
