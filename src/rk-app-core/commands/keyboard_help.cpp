// The keyboard help list as one table: section titles, row labels and where each row's key text
// comes from (one action, a pair of actions, or a fixed text).

#include "rk-app-core/commands/keyboard_help.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "rk-platform/linux_texts.h"

namespace rk::app {

namespace {

// Matched against the start of key_name(), with upper and lower case told apart.
constexpr std::string_view kNumpadPrefix = "Numpad";

// A row takes one of three forms: both actions for a pair, the first alone for a single key, or
// neither, with the fixed text used. The views own nothing, so they must point at text that lives
// as long as the static table, such as literals.
struct RowSpec {
  std::string_view label;
  std::optional<Action> first;
  std::optional<Action> second;
  std::string_view fixed;  // the key text of a row that never follows the key map
};

struct SectionSpec {
  std::string_view title;
  std::vector<RowSpec> rows;
};

// These three helpers keep to the forms above; a second action is never set without a first.
RowSpec one(std::string_view label, Action action) { return {label, action, std::nullopt, {}}; }
RowSpec pair(std::string_view label, Action a, Action b) { return {label, a, b, {}}; }
RowSpec fixed(std::string_view label, std::string_view keys) {
  return {label, std::nullopt, std::nullopt, keys};
}

// Built once, on the first call, and kept for the life of the program. It holds actions and not
// their key texts, so it stays right when keys are rebound. The order here is the order of the
// list on screen.
const std::vector<SectionSpec>& help_table() {
  static const std::vector<SectionSpec> table = {
      {"Browse",
       {one("Next image", Action::Next), one("Previous image", Action::Prev),
        one("Random image", Action::Random), one("Previous random", Action::RandomPrev),
        one("Slideshow", Action::Slideshow),
        pair("Slideshow faster / slower", Action::SlideshowFaster, Action::SlideshowSlower)}},
      {"View & Zoom",
       {one("Fit to screen", Action::ScaleFit), one("Crop to fill", Action::ScaleFill),
        one("Toggle 1:1 and fit", Action::ToggleOriginal),
        pair("Zoom out / in", Action::ZoomOut, Action::ZoomIn),
        fixed("Pan", "\xE2\x86\x90 \xE2\x86\x91 \xE2\x86\x93 \xE2\x86\x92"),  // ← ↑ ↓ →
        pair("Rotate right / left", Action::RotateCw, Action::RotateCcw),
        pair("Flip / pin compare", Action::CompareToggle, Action::ComparePin),
        one("Quick Full Screen", Action::Fullscreen)}},
      {"Animation",
       {one("Play / pause", Action::PlayPause),
        pair("Previous / next frame", Action::FramePrev, Action::FrameNext),
        one("Mute Live Photo audio", Action::MuteLiveAudio),
        one("Subtitles on/off", Action::ToggleSubtitles),
        one("Next subtitle track", Action::SubtitleCycle)}},
      {"Files & App",
       {one("Open file", Action::OpenFile),
        one("Open folder", Action::OpenFolder),
        one("Copy image", Action::Copy),
        one("Copy file path", Action::CopyPath),
        one("Save rotation", Action::SaveRotation),
        one("Undo", Action::Undo),
        one(rk::platform::texts::kDeleteActionLabel,
            Action::Delete),  // Windows: "Delete to Recycle Bin"
        one("Delete permanently", Action::DeletePermanent),
        one("Recursive (this folder)", Action::Recursive),
        one("Info panel", Action::Info),
        one("Detailed info panel", Action::FullExif),
        one("Text in image", Action::ShowText),
        one("Folder tree", Action::FolderTree),
        one("Thumbnails", Action::Thumbnails),
        one("Hide/show panels", Action::TogglePanels),
        one("Parent folder", Action::OpenParent),
        pair("Previous / next folder", Action::PrevFolder, Action::NextFolder),
        one("Settings", Action::Settings),
        one("Quit", Action::Quit),
        fixed("Help", "/ / ?")}},
  };
  return table;
}

bool numpad_chord(const KeyChord& chord) {
  // Every numeric-keypad key's name begins with "Numpad".
  return key_name(chord.key).starts_with(kNumpadPrefix);
}

}  // namespace

// With "NumpadEnter" and "Ctrl+Enter" bound in that order, the loop passes over the first and
// returns "Ctrl+Enter".
std::string shortcut_label(const Keymap& keymap, Action action) {
  const auto& chords = keymap.bindings(action);
  for (const KeyChord& chord : chords) {
    if (!numpad_chord(chord)) return fmt_key_chord(chord);
  }
  // Reached only when nothing is bound or every chord is on the numeric keypad; the first of those
  // is then better than no text.
  return chords.empty() ? std::string() : fmt_key_chord(chords.front());
}

// With "[" bound on one side and nothing on the other, the result is "[ / ", trailing space
// included.
std::string chord_pair_label(const Keymap& keymap, Action a, Action b) {
  return fmt::format("{} / {}", shortcut_label(keymap, a), shortcut_label(keymap, b));
}

// Unlike shortcut_label(), it does not pass over the numeric keypad: for "NumpadEnter" followed by
// "Ctrl+Enter" it gives "NumpadEnter".
std::string shortcut_text(const Keymap& keymap, Action action) {
  const auto& chords = keymap.bindings(action);
  return chords.empty() ? std::string() : fmt_key_chord(chords.front());
}

// Walks the static table and looks up each key text in the given map, copying titles and labels
// into strings the caller owns.
std::vector<HelpSection> keyboard_help_rows(const Keymap& keymap) {
  std::vector<HelpSection> sections;
  for (const SectionSpec& spec : help_table()) {
    HelpSection section{std::string(spec.title), {}};
    for (const RowSpec& row : spec.rows) {
      std::string keys;
      // The pair is tested first, since a pair also has its first action set and would otherwise
      // lose its second key.
      if (row.first && row.second) {
        keys = chord_pair_label(keymap, *row.first, *row.second);
      } else if (row.first) {
        keys = shortcut_label(keymap, *row.first);
      } else {
        // No lookup in the key map here, so rebinding cannot change these rows.
        keys = std::string(row.fixed);
      }
      section.rows.push_back({std::string(row.label), std::move(keys)});
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace rk::app
