#pragma once
// Binds key chords to actions. A chord runs at most one action; an action may have any number
// of chords, in slot order (slot 0 is shown in menus; the shortcut editor edits slots 0 and 1).
//
// The chord index is derived from the lists: every chord maps to the lowest-valued action whose
// list holds it. A chord may still stand in the list of a higher action that lost it; there it
// is inert, and every rebuild reports it again. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions.h"
#include "key_chord.h"

namespace rk::app {

// The class of the action a pressed key runs, which decides how a held key repeats.
enum class HeldKeyKind : std::uint8_t {
  None = 0,       // nothing bound, or a key-down repeated by the system
  Other = 1,      // run once
  Navigate = 2,   // next, prev, random, random_prev
  PanZoom = 3,    // pan_left .. zoom_out
  FrameStep = 4,  // frame_next, frame_prev
};

struct HeldKey {
  HeldKeyKind kind = HeldKeyKind::None;
  std::optional<Action> action;
  bool operator==(const HeldKey&) const = default;
};

class Keymap {
 public:
  Keymap();

  // The action's chords in slot order.
  const std::vector<KeyChord>& bindings(Action action) const {
    return bindings_[action_index(action)];
  }
  std::optional<Action> action_for_chord(const KeyChord& chord) const;
  // True when no chord runs anything.
  bool index_empty() const;

  // Replaces an action's list. The index is stale until rebuild_chord_index runs; use it to make
  // several changes that are reported together.
  void replace_bindings(Action action, std::vector<KeyChord> chords);
  // Derives the index from the lists, walking actions in value order and each list in slot
  // order; returns "key {} bound to both {} and {} (keeping {})" for each chord met again.
  std::vector<std::string> rebuild_chord_index();

  // The shortcut editor's capture: takes the chord away from every list, puts it into slot 0 or
  // 1 of this action (a larger slot places nothing) and keeps at most those two slots. Returns
  // the action that ran the chord before, when that was another one.
  std::optional<Action> set_binding(Action action, unsigned slot, const KeyChord& chord);
  // Removes one chord of the action; an index past the list changes nothing.
  void remove_binding(Action action, unsigned index);

  // The class of what a key-down runs; a system repeat gives None.
  HeldKey held_key_kind(const KeyChord& pressed, bool repeat) const;

  // Same lists (the index is derived from them).
  bool operator==(const Keymap& other) const { return bindings_ == other.bindings_; }

 private:
  static constexpr std::uint8_t kUnbound = 255;
  std::array<std::vector<KeyChord>, kActionCount> bindings_;
  std::array<std::uint8_t, kChordIndexCount> index_;  // KeyChord::index() -> action value
};

// The built-in key map: 65 chords for 52 actions, every action present.
Keymap default_keymap();

}  // namespace rk::app
