/*
 * Holds a list of chords for each action and an array, derived from those lists, that answers
 * which action a pressed chord runs. Edits change the lists, and rebuild_chord_index then clears
 * and refills the array, the first action in kAllActions winning a shared chord. set_binding and
 * remove_binding rebuild by themselves, but after replace_bindings the caller must do it before
 * looking up chords. default_keymap goes through the same steps, starting from a table of chord
 * texts.
 */
#include "keymap.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace rk::app {

namespace {

// The text is parsed each time default_keymap runs, and a row that does not parse aborts the
// program.
struct DefaultChord {
  Action action;
  std::string_view text;
};

// Slot order within each action.
constexpr DefaultChord kDefaultChords[] = {
    {Action::Next, "Space"},
    {Action::Prev, "Backspace"},
    {Action::Random, "Enter"},
    {Action::Random, "NumpadEnter"},
    {Action::RandomPrev, "Shift+Enter"},
    {Action::RandomPrev, "Shift+NumpadEnter"},
    {Action::PanLeft, "Left"},
    {Action::PanLeft, "Shift+Left"},
    {Action::PanRight, "Right"},
    {Action::PanRight, "Shift+Right"},
    {Action::PanUp, "Up"},
    {Action::PanDown, "Down"},
    {Action::ZoomIn, "="},
    {Action::ZoomIn, "NumpadAdd"},
    {Action::ZoomOut, "-"},
    {Action::ZoomOut, "NumpadSubtract"},
    {Action::ScaleFit, "8"},
    {Action::ScaleFill, "9"},
    {Action::ToggleOriginal, "0"},
    {Action::RotateCw, "R"},
    {Action::RotateCcw, "Shift+R"},
    {Action::ComparePin, "Shift+Y"},
    {Action::CompareToggle, "Y"},
    {Action::Copy, "Ctrl+C"},
    {Action::CopyPath, "Shift+Ctrl+C"},
    {Action::ShowText, "T"},
    {Action::Describe, "D"},
    {Action::AskImage, "Shift+D"},
    {Action::SaveRotation, "Ctrl+S"},
    {Action::Delete, "Delete"},
    {Action::DeletePermanent, "Shift+Delete"},
    {Action::Undo, "Ctrl+Z"},
    {Action::OpenFile, "O"},
    {Action::OpenFolder, "Shift+O"},
    {Action::Info, "I"},
    {Action::FullExif, "Shift+I"},
    {Action::Help, "/"},
    {Action::Help, "Shift+/"},
    {Action::FolderTree, "Shift+F"},
    {Action::Thumbnails, "Shift+T"},
    {Action::TogglePanels, "Tab"},
    {Action::OpenParent, "Alt+Up"},
    {Action::PrevFolder, "Alt+Left"},
    {Action::PrevFolder, "PageUp"},
    {Action::NextFolder, "Alt+Right"},
    {Action::NextFolder, "PageDown"},
    {Action::Fullscreen, "F"},
    {Action::Fullscreen, "F11"},
    {Action::Fullscreen, "Alt+Enter"},
    {Action::Recursive, "Ctrl+R"},
    {Action::Slideshow, "S"},
    {Action::SlideshowFaster, "["},
    {Action::SlideshowSlower, "]"},
    {Action::PlayPause, "P"},
    {Action::PlayPause, "Cmd+Down"},
    {Action::PlayPause, "Alt+Down"},
    {Action::FrameNext, "."},
    {Action::FramePrev, ","},
    {Action::MuteLiveAudio, "M"},
    {Action::ToggleSubtitles, "C"},
    {Action::SubtitleCycle, "Shift+C"},
    {Action::AudioNext, "A"},
    {Action::AudioPrev, "Shift+A"},
    {Action::Settings, "Ctrl+,"},
    {Action::Quit, "Esc"},
};

// The limits are raw action values: 0 to 3 navigate, 4 to 9 pan and zoom, 50 and 51 step frames.
// Inserting or moving an action in the enum means changing these numbers too.
HeldKeyKind kind_of(Action action) {
  const auto value = action_index(action);
  if (value <= 3) return HeldKeyKind::Navigate;
  if (value <= 9) return HeldKeyKind::PanZoom;
  if (value == 50 || value == 51) return HeldKeyKind::FrameStep;
  return HeldKeyKind::Other;
}

}  // namespace

// A zeroed index would read as every chord running the action with value 0.
Keymap::Keymap() { index_.fill(kUnbound); }

std::optional<Action> Keymap::action_for_chord(const KeyChord& chord) const {
  const std::uint8_t value = index_[chord.index()];
  if (value == kUnbound) return std::nullopt;
  return static_cast<Action>(value);
}

bool Keymap::index_empty() const {
  return std::all_of(index_.begin(), index_.end(), [](std::uint8_t v) { return v == kUnbound; });
}

void Keymap::replace_bindings(Action action, std::vector<KeyChord> chords) {
  bindings_[action_index(action)] = std::move(chords);
}

std::vector<std::string> Keymap::rebuild_chord_index() {
  index_.fill(kUnbound);
  std::vector<std::string> warnings;
  for (const Action action : kAllActions) {
    for (const KeyChord& chord : bindings(action)) {
      std::uint8_t& slot = index_[chord.index()];
      // The first action to reach a chord keeps it. With Backspace listed by both next and prev,
      // next fills the slot and prev only adds a warning. A chord repeated within one list is
      // reported too, with the same action on both sides.
      if (slot != kUnbound) {
        const auto keeper = action_id(static_cast<Action>(slot));
        warnings.push_back(fmt::format("key {} bound to both {} and {} (keeping {})",
                                       fmt_key_chord(chord), keeper, action_id(action), keeper));
      } else {
        slot = static_cast<std::uint8_t>(action_index(action));
      }
    }
  }
  return warnings;
}

std::optional<Action> Keymap::set_binding(Action action, unsigned slot, const KeyChord& chord) {
  // Must be read before the rebuild below, which overwrites the old owner in the index.
  const auto previous = action_for_chord(chord);
  // This also strips the action's own list, and later chords move up. Putting F11 into slot 0 of
  // F, F11, Alt+Enter first leaves F, Alt+Enter, and then gives F11, Alt+Enter.
  for (auto& list : bindings_) std::erase(list, chord);
  const auto& current = bindings(action);
  // Copies of the first two chords; a third is dropped. Ctrl+F in slot 0 of F, F11, Alt+Enter
  // gives Ctrl+F, F11.
  std::array<std::optional<KeyChord>, 2> slots;
  for (std::size_t i = 0; i < 2 && i < current.size(); ++i) slots[i] = current[i];
  if (slot < 2) slots[slot] = chord;
  std::vector<KeyChord> list;
  // Empty slots are closed up, so a chord put into slot 1 of an action without chords ends up in
  // slot 0.
  for (const auto& kept : slots) {
    if (kept) list.push_back(*kept);
  }
  replace_bindings(action, std::move(list));
  rebuild_chord_index();
  if (previous && *previous != action) return previous;
  return std::nullopt;
}

void Keymap::remove_binding(Action action, unsigned index) {
  auto& list = bindings_[action_index(action)];
  if (index < list.size()) list.erase(list.begin() + index);
  // A full rebuild, because a chord removed here may still stand in another action's list, which
  // now gets to run it.
  rebuild_chord_index();
}

HeldKey Keymap::held_key_kind(const KeyChord& pressed, bool repeat) const {
  if (repeat) return {};
  const auto action = action_for_chord(pressed);
  if (!action) return {};
  return {kind_of(*action), action};
}

Keymap default_keymap() {
  Keymap keymap;
  // Chords are gathered per action first, since replace_bindings swaps a whole list; an action
  // without rows gets an empty one.
  std::array<std::vector<KeyChord>, kActionCount> lists;
  for (const auto& entry : kDefaultChords) {
    const auto chord = parse_key_chord(entry.text);
    if (!chord) {
      std::fputs("default chord must parse\n", stderr);
      std::abort();
    }
    lists[action_index(entry.action)].push_back(*chord);
  }
  for (const Action action : kAllActions) {
    keymap.replace_bindings(action, std::move(lists[action_index(action)]));
  }
  // Without this the lists would be filled while every lookup still found nothing bound.
  keymap.rebuild_chord_index();
  return keymap;
}

}  // namespace rk::app
