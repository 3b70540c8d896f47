#pragma once
// The overlay's commands: the panels never change the viewer while the GUI pass runs. Every
// click, drag and per-frame report is appended to the pass's command list as a PanelCommand, and
// at the end of the pass, after the overlay was rendered and handed to the renderer, the list is
// executed in order against the core and the overlay's own state.
//
//   ui::PanelCommands commands;  // filled by the GUI pass
//   execute_panel_commands(commands, texts, state, core, now);
//
// OverlayCore is what the executor asks of the application core, so the overlay can be driven
// by a fake in tests; AppCoreOverlay (app_core_overlay.h) serves it from the real one.
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-app-core/settings/actions.h"
#include "rk-app-core/settings/keymap.h"
#include "rk-app/overlay/overlay_state.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

enum class PanelKind : std::uint8_t {
  ToggleHelp = 0,
  CloseInspector = 1,
  ToggleFolders = 2,
  SelectInspectorTab = 3,  // payload: the tab 0..2
  SelectLeftTab = 4,       // payload bit 0: Thumbnails
  CloseThumbnails = 5,
  SetLeftPanelWidth = 6,  // value: the width
  SetInspectorWidth = 7,
  LeftPanelEdge = 8,  // value and the next three floats: the strip rectangle
  InspectorEdge = 9,
  GoToItem = 10,            // w1: the item
  ThumbsVisibleRange = 11,  // w1..w4: first, last, near first, near last
  ThumbsScrolled = 12,
  ThumbsScrollDone = 13,  // w1: the scroll request's sequence number
  CopyDetails = 14,
  CopyAllText = 15,
  CopyDescription = 16,
  AskAboutImage = 17,
  ToggleTreeNode = 18,  // w1: the folder path, an index into the pass's texts
  OpenTreeRow = 19,     // w1: the path as for 18; w4's low byte: the row's open kind
  TreeToParent = 20,
  OpenArchiveRow = 21,  // w1: the strip entry
  CancelScan = 22,
  OpenFileDialog = 23,
  OpenFolderDialog = 24,
  PressPlay = 25,
  SeekVideo = 26,  // value: the fraction
  PlayPause = 27,
  LiveButtonHover = 28,  // payload: hovered
  RunAction = 29,        // payload: the Action
  HeldNavStart = 30,     // payload: the Action 0..3
  HeldNavStop = 31,
};

ui::PanelCommand panel_command(PanelKind kind, std::uint8_t payload = 0);
// A resize strip's report (kinds 8 and 9): the rectangle's four floats from the command's float
// on (the value, then two floats in each of the first two words).
ui::PanelCommand strip_command(PanelKind kind, const OverlayRect& strip);
// A width change (kinds 6 and 7).
ui::PanelCommand width_command(PanelKind kind, float width);
// The rectangle a strip command carries.
OverlayRect command_rect(const ui::PanelCommand& command);
inline PanelKind kind_of(const ui::PanelCommand& command) {
  return static_cast<PanelKind>(command.kind);
}

// What the executor asks of the application core.
class OverlayCore {
 public:
  virtual ~OverlayCore() = default;
  virtual void toggle_help() = 0;
  virtual void close_inspector() = 0;
  virtual void toggle_folder_tree() = 0;
  // The page, with the help closed and the panels shown.
  virtual void select_inspector_tab(std::uint8_t tab) = 0;
  virtual void toggle_thumbnails() = 0;
  virtual void go_to_item(std::uint64_t item) = 0;
  // Stores the strip's range, trims the thumbnail cache around it and refreshes the prefetch.
  virtual void thumbs_visible_range(const ThumbRange& range) = 0;
  virtual void thumbs_scrolled() = 0;
  virtual void thumbs_scroll_done(std::uint64_t sequence) = 0;
  virtual void run_action(Action action) = 0;
  // The folder-tree commands; each does nothing without a tree and asks for one overlay redraw
  // when the tree changed.
  virtual void toggle_tree_node(const std::string& path) = 0;
  virtual void open_tree_row(std::string path, std::uint8_t open_kind) = 0;
  virtual void tree_to_parent() = 0;
  virtual void open_strip_entry(std::uint64_t entry) = 0;
  virtual void seek_video_fraction(float fraction) = 0;
  virtual void held_nav_start(std::uint8_t action) = 0;
  virtual void held_nav_stop() = 0;
  // False in quick full screen.
  virtual bool windowed() const = 0;
  virtual const Keymap& keymap() const = 0;
};

// The hint is due this long after the switch to quick full screen.
inline constexpr std::chrono::milliseconds kFullscreenHintDelay{500};

// Runs the commands in list order, each followed by needs redraw. `texts` holds the path texts
// kinds 18 and 19 refer to.
void execute_panel_commands(const ui::PanelCommands& commands, std::span<const std::string> texts,
                            OverlayState& state, OverlayCore& core, OverlayInstant now);

// "Press {} to exit Quick Full Screen" with the first chord of fullscreen; none when unbound.
std::optional<std::string> fullscreen_hint_text(const Keymap& keymap);
// The shell's side of the hint: its text once due while the window is still in quick full
// screen (the hint is then gone); none before, and the hint dropped when windowed again.
std::optional<std::string> take_due_fullscreen_hint(OverlayState& state, bool windowed,
                                                    OverlayInstant now);

// The held toolbar button's transitions between two passes (255 = none): a hold starts, moves
// to another button (stop, then start) or ends.
void append_held_nav_commands(std::uint8_t previous, std::uint8_t held,
                              ui::PanelCommands& commands);

// The near range of a visible thumbnail range (first, last) in a source of `count` items:
// widened by twice its span plus 2 on each side, within the list.
ThumbRange thumb_range(std::uint64_t first, std::uint64_t last, std::uint64_t count);
// Appends ThumbsVisibleRange when the range differs from the last one sent (and remembers it).
void append_visible_range(std::uint64_t first, std::uint64_t last, std::uint64_t count,
                          std::optional<ThumbRange>& last_range, ui::PanelCommands& commands);

// Thumbnail cache trimming: a cache entry's place in the eviction order. Band 0 visible, 1
// near, 2 fewer than 65 items from the focus, 3 farther.
struct ThumbEviction {
  std::uint8_t band = 0;
  std::uint64_t distance = 0;
  std::uint64_t item = 0;
  bool operator==(const ThumbEviction&) const = default;
};
ThumbEviction thumb_eviction(std::uint64_t item, std::uint64_t focus, const ThumbRange& range);
// Least wanted first: descending by band, then distance, then item.
void sort_thumb_evictions(std::vector<ThumbEviction>& candidates);

}  // namespace rk::app
