// The overlay's command executor: one table of what each kind does, the full-screen hint after
// RunAction, and the per-pass reports (held toolbar button, visible thumbnail range) the pass
// appends itself.

#include "rk-app/overlay/overlay_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <tuple>

#include "rk-app-core/settings/key_chord.h"

namespace rk::app {

namespace {

// An index past the end gives null, and the callers then skip the command. The pointer refers into
// the caller's texts and lives no longer than they do.
const std::string* text_of(std::span<const std::string> texts, std::uint64_t index) {
  return index < texts.size() ? &texts[index] : nullptr;
}

// Runs after the action, so windowed() is asked once the switch has been requested, and a window
// that is not full screen gets no hint. Without a key bound to the action there is nothing to
// tell, and a hint already waiting is replaced by the new one.
void schedule_fullscreen_hint(OverlayState& state, const OverlayCore& core, Action action,
                              OverlayInstant now) {
  if (action != Action::Fullscreen || core.windowed()) return;
  auto text = fullscreen_hint_text(core.keymap());
  if (!text) return;
  state.fullscreen_hint = FullscreenHint{now + kFullscreenHintDelay, std::move(*text)};
}

// The kind decides which fields count: payload for small numbers and flags, value for a float,
// words for 64-bit numbers, packed floats or an index into texts.
void execute(const ui::PanelCommand& c, std::span<const std::string> texts, OverlayState& state,
             OverlayCore& core, OverlayInstant now) {
  switch (kind_of(c)) {
    case PanelKind::ToggleHelp:
      core.toggle_help();
      break;
    case PanelKind::CloseInspector:
      core.close_inspector();
      break;
    case PanelKind::ToggleFolders:
      core.toggle_folder_tree();
      break;
    case PanelKind::SelectInspectorTab:
      core.select_inspector_tab(c.payload);
      break;
    case PanelKind::SelectLeftTab:
      // Just the lowest bit is looked at: 1 is the thumbnails, 0 the folder tree.
      if (c.payload & 1) {
        core.toggle_thumbnails();
      } else {
        core.toggle_folder_tree();
      }
      break;
    case PanelKind::CloseThumbnails:
      core.toggle_thumbnails();
      break;
    case PanelKind::SetLeftPanelWidth:
      state.folders_width = c.value;
      break;
    case PanelKind::SetInspectorWidth:
      state.inspector_width = c.value;
      break;
    case PanelKind::LeftPanelEdge:
      state.folders_strip = command_rect(c);
      break;
    case PanelKind::InspectorEdge:
      state.inspector_strip = command_rect(c);
      break;
    case PanelKind::GoToItem:
      core.go_to_item(c.words[0]);
      break;
    case PanelKind::ThumbsVisibleRange:
      core.thumbs_visible_range({c.words[0], c.words[1], c.words[2], c.words[3]});
      break;
    case PanelKind::ThumbsScrolled:
      core.thumbs_scrolled();
      break;
    case PanelKind::ThumbsScrollDone:
      core.thumbs_scroll_done(c.words[0]);
      break;
    case PanelKind::CopyDetails:
      core.run_action(Action::CopyImageDetails);
      break;
    case PanelKind::CopyAllText:
      core.run_action(Action::CopyText);
      break;
    case PanelKind::CopyDescription:
      core.run_action(Action::CopyDescription);
      break;
    case PanelKind::AskAboutImage:
      core.run_action(Action::AskImage);
      break;
    case PanelKind::ToggleTreeNode:
      if (const std::string* path = text_of(texts, c.words[0])) core.toggle_tree_node(*path);
      break;
    case PanelKind::OpenTreeRow:
      if (const std::string* path = text_of(texts, c.words[0])) {
        core.open_tree_row(*path, std::uint8_t(c.words[3]));
      }
      break;
    case PanelKind::TreeToParent:
      core.tree_to_parent();
      break;
    case PanelKind::OpenArchiveRow:
      core.open_strip_entry(c.words[0]);
      break;
    case PanelKind::CancelScan:
      core.run_action(Action::CancelScan);
      break;
    case PanelKind::OpenFileDialog:
      core.run_action(Action::OpenFile);
      break;
    case PanelKind::OpenFolderDialog:
      core.run_action(Action::OpenFolder);
      break;
    case PanelKind::PressPlay:
      // Noted before the action runs, with the same clock value as the rest of the batch.
      state.live_press_time = now;
      core.run_action(Action::PlayPause);
      break;
    case PanelKind::SeekVideo:
      core.seek_video_fraction(c.value);
      break;
    case PanelKind::PlayPause:
      core.run_action(Action::PlayPause);
      break;
    case PanelKind::LiveButtonHover:
      state.live_hover = c.payload != 0;
      break;
    case PanelKind::RunAction:
      // The check comes before the cast, so a number that names no action is dropped and schedules
      // no hint either.
      if (c.payload < kActionCount) {
        const auto action = static_cast<Action>(c.payload);
        core.run_action(action);
        schedule_fullscreen_hint(state, core, action, now);
      }
      break;
    case PanelKind::HeldNavStart:
      core.held_nav_start(c.payload);
      break;
    case PanelKind::HeldNavStop:
      core.held_nav_stop();
      break;
  }
}

}  // namespace

// The inverse of strip_command: min_x from value, min_y and max_x from the low and high halves of
// the first word, max_y from the second. Both functions must keep the same order.
OverlayRect command_rect(const ui::PanelCommand& c) {
  const auto lo = [](std::uint64_t w) { return std::bit_cast<float>(std::uint32_t(w)); };
  const auto hi = [](std::uint64_t w) { return std::bit_cast<float>(std::uint32_t(w >> 32)); };
  return {c.value, lo(c.words[0]), hi(c.words[0]), lo(c.words[1])};
}

ui::PanelCommand panel_command(PanelKind kind, std::uint8_t payload) {
  ui::PanelCommand command;
  command.kind = static_cast<std::uint8_t>(kind);
  command.payload = payload;
  return command;
}

ui::PanelCommand strip_command(PanelKind kind, const OverlayRect& strip) {
  ui::PanelCommand command = panel_command(kind);
  // Widened to 64 bits here, since shifting a 32-bit value by 32 in the packing below would be
  // undefined.
  const auto bits = [](float f) { return std::uint64_t(std::bit_cast<std::uint32_t>(f)); };
  command.value = strip.min_x;
  // The shift binds tighter than the |. With min_y 1.0 (0x3F800000) and max_x 2.0 (0x40000000) the
  // word is 0x400000003F800000.
  command.words[0] = bits(strip.min_y) | bits(strip.max_x) << 32;
  command.words[1] = bits(strip.max_y);
  return command;
}

ui::PanelCommand width_command(PanelKind kind, float width) {
  ui::PanelCommand command = panel_command(kind);
  command.value = width;
  return command;
}

// Runs the commands in the order they were appended, which matters for pairs such as a HeldNavStop
// followed by a HeldNavStart. An empty list leaves needs_redraw as it was.
void execute_panel_commands(const ui::PanelCommands& commands, std::span<const std::string> texts,
                            OverlayState& state, OverlayCore& core, OverlayInstant now) {
  for (const ui::PanelCommand& command : commands) {
    execute(command, texts, state, core, now);
    state.needs_redraw = true;
  }
}

// Names the first binding when there are several, and returns nothing when there is none.
std::optional<std::string> fullscreen_hint_text(const Keymap& keymap) {
  const auto& chords = keymap.bindings(Action::Fullscreen);
  if (chords.empty()) return std::nullopt;
  return fmt::format("Press {} to exit Quick Full Screen", fmt_key_chord(chords.front()));
}

// Hands out a hint once: it is removed as it is returned. Back in a window it is dropped even
// before its time, so it can't turn up in a later full screen; until it is due it stays stored.
std::optional<std::string> take_due_fullscreen_hint(OverlayState& state, bool windowed,
                                                    OverlayInstant now) {
  if (!state.fullscreen_hint) return std::nullopt;
  if (windowed) {
    state.fullscreen_hint.reset();
    return std::nullopt;
  }
  if (now < state.fullscreen_hint->due) return std::nullopt;
  std::string text = std::move(state.fullscreen_hint->text);
  state.fullscreen_hint.reset();
  return text;
}

// Compares the held button of two passes. None to 2 starts 2, 2 to 3 stops and then starts 3, 3 to
// none stops, and no change sends nothing.
void append_held_nav_commands(std::uint8_t previous, std::uint8_t held,
                              ui::PanelCommands& commands) {
  if (held != kNoHeldButton && previous == kNoHeldButton) {
    commands.push_back(panel_command(PanelKind::HeldNavStart, held));
  } else if (held != kNoHeldButton && held != previous) {
    commands.push_back(panel_command(PanelKind::HeldNavStop));
    commands.push_back(panel_command(PanelKind::HeldNavStart, held));
  } else if (held == kNoHeldButton && previous != kNoHeldButton) {
    commands.push_back(panel_command(PanelKind::HeldNavStop));
  }
}

// Widens the visible range on both sides by twice its span plus 2, kept within the list. Items 50
// to 59 of 100 have a span of 9 and a reach of 20, so 30 to 79 are near; 10 to 19 give 0 to 39.
// last must not be below first, as the unsigned difference would wrap.
ThumbRange thumb_range(std::uint64_t first, std::uint64_t last, std::uint64_t count) {
  const std::uint64_t span = last - first;
  const std::uint64_t reach = 2 * span + 2;
  const std::uint64_t top = count == 0 ? 0 : count - 1;
  return {first, last, first < reach ? 0 : first - reach, std::min(last + reach, top)};
}

// Sends the range just when it differs from the one in last_range, which the caller keeps between
// passes. A new count can change the near end, and so send a command, without any scrolling.
void append_visible_range(std::uint64_t first, std::uint64_t last, std::uint64_t count,
                          std::optional<ThumbRange>& last_range, ui::PanelCommands& commands) {
  const ThumbRange range = thumb_range(first, last, count);
  if (last_range == range) return;
  last_range = range;
  ui::PanelCommand command = panel_command(PanelKind::ThumbsVisibleRange);
  command.words[0] = range.first;
  command.words[1] = range.last;
  command.words[2] = range.near_first;
  command.words[3] = range.near_last;
  commands.push_back(command);
}

// Ranks an item by how much it is still wanted: 0 visible, 1 near, 2 within 64 of the focus, 3 the
// rest. With the focus at 100 and both outside the ranges, item 164 gets band 2 and item 165 band
// 3.
ThumbEviction thumb_eviction(std::uint64_t item, std::uint64_t focus, const ThumbRange& range) {
  // Subtracts the smaller from the larger, since the numbers are unsigned and would wrap below
  // zero.
  const std::uint64_t distance = item > focus ? item - focus : focus - item;
  std::uint8_t band = 3;
  if (range.first <= item && item <= range.last) {
    band = 0;
  } else if (range.near_first <= item && item <= range.near_last) {
    band = 1;
  } else if (distance < 65) {
    band = 2;
  }
  return {band, distance, item};
}

// Puts the least wanted first: highest band, then greatest distance, then highest item. The item
// settles ties, so the order doesn't depend on the input: around focus 100, item 170 comes before
// item 30 when both are in band 3.
void sort_thumb_evictions(std::vector<ThumbEviction>& candidates) {
  std::ranges::sort(candidates, [](const ThumbEviction& a, const ThumbEviction& b) {
    return std::tie(a.band, a.distance, a.item) > std::tie(b.band, b.distance, b.item);
  });
}

}  // namespace rk::app
