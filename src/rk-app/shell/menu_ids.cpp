/*
 * Maps the string ids of menu items to what they stand for. An id is looked up first among the
 * names that exist only in menus, then in a list of permitted action ids, and only an id from that
 * list is handed on to action_with_id. Track ids take a separate path that strips a prefix and
 * parses the row behind it. Neither path keeps state, and both answer an id they don't accept with
 * an empty optional.
 */
#include "rk-app/shell/menu_ids.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace rk::app {

std::optional<Action> menu_action(std::string_view id) {
  constexpr std::pair<std::string_view, Action> kMenuNames[] = {
      {"fit", Action::ScaleFit},        {"fill", Action::ScaleFill},
      {"original", Action::ScaleOriginal}, {"previous", Action::Prev},
      {"rotate_right", Action::RotateCw}, {"rotate_left", Action::RotateCcw},
      {"delete_permanently", Action::DeletePermanent}, {"exit", Action::Quit},
  };
  for (const auto& [name, action] : kMenuNames) {
    if (id == name) return action;
  }
  // The action ids a menu may carry as they stand.
  constexpr std::string_view kActionIds[] = {
      "next",          "random",           "random_prev",   "zoom_in",        "zoom_out",
      "compare_pin",   "compare_toggle",   "copy",          "copy_path",      "copy_image_details",
      "copy_text",     "describe",         "ask_image",     "copy_description", "reveal",
      "save_rotation", "delete",           "undo",          "open_file",      "open_folder",
      "info",          "full_exif",        "help",          "folder_tree",    "toggle_panels",
      "open_parent",   "prev_folder",      "next_folder",   "fullscreen",     "recursive",
      "show_archives", "cancel_scan",      "slideshow",     "slideshow_faster", "slideshow_slower",
      "play_pause",    "frame_next",       "frame_prev",    "mute_live_audio", "toggle_subtitles",
      "subtitle_cycle", "audio_next",      "toggle_toolbar", "settings",      "about",
  };
  // This list is a gate: an id in neither table gives none before action_with_id is asked, so a
  // new menu entry needs its id in one of them.
  if (std::find(std::begin(kActionIds), std::end(kActionIds), id) == std::end(kActionIds)) {
    return std::nullopt;
  }
  return action_with_id(id);
}

std::optional<std::uint64_t> track_row(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  std::string_view digits = id.substr(prefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // all_of holds for an empty range, so "audio_track:" and "audio_track:+" are caught by the test
  // for emptiness.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t row = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  // With digits only, overflow is what can still fail: 18446744073709551616 is one too large for
  // the row.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return row;
}

}  // namespace rk::app
