/*
 * Gives each action its stored id and its visible label, and finds an action again from its id.
 * Both texts sit in one table indexed by the action's value, so looking up a text is a plain array
 * access, while the search by id walks the actions in value order and compares through the same
 * table.
 */
#include "actions.h"

#include <array>

#include "rk-platform/linux_texts.h"

namespace rk::app {

namespace {

// The views point at constant text that lives as long as the program, so callers may keep what the
// lookups return.
struct ActionText {
  std::string_view id;
  std::string_view label;
};

// Rows must stand in the order of the Action values: "scale_fit" is row 10 because ScaleFit is 10.
// A row left out in the middle would still compile, but it would shift the texts of all later
// actions and leave the last row empty. Changing an id means that a keymap holding the old one no
// longer matches.
constexpr std::array<ActionText, kActionCount> kActions = {{
    {"next", "Next image"},
    {"prev", "Previous image"},
    {"random", "Random image"},
    {"random_prev", "Previous random image"},
    {"pan_left", "Pan left"},
    {"pan_right", "Pan right"},
    {"pan_up", "Pan up"},
    {"pan_down", "Pan down"},
    {"zoom_in", "Zoom in"},
    {"zoom_out", "Zoom out"},
    {"scale_fit", "Fit to screen"},
    {"scale_fill", "Crop to fill"},
    {"scale_original", "Original size (1:1)"},
    {"toggle_original", "Toggle 1:1 and fit"},
    {"rotate_cw", "Rotate clockwise"},
    {"rotate_ccw", "Rotate counter-clockwise"},
    {"compare_pin", "Pin for compare"},
    {"compare_toggle", "Compare with pinned"},
    {"copy", "Copy image"},
    {"copy_path", "Copy file path"},
    {"copy_image_details", "Copy image details"},
    {"copy_text", "Copy text from image"},
    {"show_text", "Show text in image"},
    {"describe", "Describe image"},
    {"ask_image", "Ask about image"},
    {"copy_description", "Copy AI description"},
    {"reveal", rk::platform::texts::kRevealActionLabel},
    {"save_rotation", "Save rotation"},
    {"delete", rk::platform::texts::kDeleteActionLabel},
    {"delete_permanent", "Delete permanently"},
    {"undo", "Undo"},
    {"open_file", "Open file"},
    {"open_folder", "Open folder"},
    {"info", "Info panel"},
    {"full_exif", "Detailed info panel"},
    {"help", "Keyboard help"},
    {"folder_tree", "Folder tree"},
    {"thumbnails", "Thumbnails"},
    {"toggle_panels", "Hide/show panels"},
    {"open_parent", "Open parent folder"},
    {"prev_folder", "Previous folder"},
    {"next_folder", "Next folder"},
    {"fullscreen", "Quick Full Screen"},
    {"recursive", "Recursive (current folder)"},
    {"show_archives", "Show archives"},
    {"cancel_scan", "Stop scanning"},
    {"slideshow", "Slideshow"},
    {"slideshow_faster", "Slideshow faster"},
    {"slideshow_slower", "Slideshow slower"},
    {"play_pause", "Play/pause animation"},
    {"frame_next", "Next frame"},
    {"frame_prev", "Previous frame"},
    {"mute_live_audio", "Mute Live Photo audio"},
    {"toggle_subtitles", "Subtitles"},
    {"subtitle_cycle", "Next Subtitle Track"},
    {"audio_next", "Next Audio Track"},
    {"audio_prev", "Previous Audio Track"},
    {"toggle_toolbar", "Show toolbar"},
    {"settings", "Settings"},
    {"about", "About"},
    {"quit", "Quit"},
}};

}  // namespace

// The index is not checked, so the action must be one of the enumerators, with a value from 0 to
// 60.
std::string_view action_id(Action action) { return kActions[action_index(action)].id; }

std::string_view action_label(Action action) { return kActions[action_index(action)].label; }

std::optional<Action> action_with_id(std::string_view text) {
  // Case counts: "frame_next" gives FrameNext, while "Frame_Next" gives nothing.
  for (const Action action : kAllActions) {
    if (action_id(action) == text) return action;
  }
  return std::nullopt;
}

}  // namespace rk::app
