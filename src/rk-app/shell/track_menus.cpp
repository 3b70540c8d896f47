/*
 * Turns the core's track choices into checkable menu rows for two submenus and puts them into the
 * menu bar. Each pass rebuilds both row lists from the core's present state, then compares them
 * with what the menu holds, so an unchanged submenu is left alone. When there are no tracks to
 * choose from, a single disabled note takes their place. The trace keeps its last line in the App,
 * shared by both submenus.
 */
#include "rk-app/shell/track_menus.h"

#include <fmt/format.h>

#include "rk-app/shell/app.h"
#include "rk-source/debug_text.h"

namespace rk::app {

namespace {

constexpr std::string_view kAutomatic = "Automatic";
constexpr std::string_view kNoVideo = "No Video";
constexpr std::string_view kReadingTracks = "Reading Tracks\u2026";

// The id is the prefix plus the row's zero-based place in the core's list: row 2 of the audio list
// becomes "audio_track:2".
MenuItem track_item(std::string_view prefix, std::size_t row, const TrackChoiceRow& choice) {
  return {
      MenuItemKind::Check, fmt::format("{}{}", prefix, row), choice.label, true, choice.active, {}};
}

// A disabled row that only shows its text.
MenuItem note(std::string_view text) {
  return {MenuItemKind::Item, {}, std::string(text), false, false, {}};
}

// The rows of a track list (a separator after "Automatic" when asked), or the note without any.
std::vector<MenuItem> track_items(std::string_view prefix, const std::vector<TrackChoiceRow>& rows,
                                  std::string_view none, bool separate_automatic) {
  if (rows.empty()) return {note(none)};
  std::vector<MenuItem> items;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    items.push_back(track_item(prefix, row, rows[row]));
    // Found by its label, so the text must equal kAutomatic exactly. The separator goes into
    // items, not rows, and takes no number: with "Off" 0 and "Automatic" 1, the track below the
    // separator is still 2.
    if (separate_automatic && rows[row].label == kAutomatic) items.push_back(menu_separator());
  }
  return items;
}

// The rows as the trace shows them: [Track { row: 0, label: "Off", active: true }, Separator,
// Note("Reading Tracks…")].
std::string rows_debug(const std::vector<MenuItem>& rows, std::string_view prefix) {
  std::string out = "[";
  for (const MenuItem& row : rows) {
    if (out.size() > 1) out += ", ";
    if (row.kind == MenuItemKind::Separator) {
      out += "Separator";
    } else if (row.kind == MenuItemKind::Check) {
      // Cuts the prefix off to get the number back, so each Check row's id must begin with this
      // prefix; substr throws on an id shorter than it.
      out += fmt::format("Track {{ row: {}, label: {}, active: {} }}",
                         std::string_view(row.id).substr(prefix.size()),
                         rk::source::quoted_debug(row.label), row.checked);
    } else {
      out += fmt::format("Note({})", rk::source::quoted_debug(row.label));
    }
  }
  return out + "]";
}

// A flyout whose rows changed gets them; under the subtitle trace that is one line, unless it
// repeats the last one written for either flyout.
void update_flyout(App& app, std::string_view submenu, std::string_view prefix,
                   std::string_view which, std::vector<MenuItem> rows) {
  MenuItem* menu = app.menu_bar->find(submenu);
  if (!menu || menu->items == rows) return;
  menu->items = std::move(rows);
  // The menu already has its new rows here, so tracing never decides what the user sees.
  if (!app.core.subtitle_engine.tracing()) return;
  std::string line =
      fmt::format("menu: {} track flyout = {}", which, rows_debug(menu->items, prefix));
  // The line names its flyout, so subtitle and audio both turning to "No Video" give two different
  // lines and both are written.
  if (line == app.last_flyout_trace) return;
  *app.core.diagnostics << "[subtitles] " << line << '\n';
  app.last_flyout_trace = std::move(line);
}

// False while nothing is displayed, the item has no details entry, or the entry has no tracks
// value yet; the audio flyout then says "Reading Tracks…" if it has no rows.
bool details_probed(const AppCore& core) {
  if (!core.displayed) return false;
  const auto entry = core.media_details.find(*core.displayed);
  return entry != core.media_details.end() && entry->second.tracks.has_value();
}

}  // namespace

std::vector<MenuItem> subtitle_track_items(bool live, bool known,
                                           const std::vector<TrackChoiceRow>& rows) {
  if (!live) return {note(kNoVideo)};
  return track_items(kSubtitleTrackId, rows, known ? "No Subtitle Tracks" : kReadingTracks, true);
}

std::vector<MenuItem> audio_track_items(bool video, bool probed,
                                        const std::vector<TrackChoiceRow>& rows) {
  if (!video) return {note(kNoVideo)};
  return track_items(kAudioTrackId, rows, probed ? "No Audio Tracks" : kReadingTracks, false);
}

// Does nothing until there is a menu bar. Rows are asked of the core only with a live subtitle
// session or a video item; otherwise an empty list is passed, which the "No Video" note ignores.
void update_track_menus(App& app) {
  if (!app.menu_bar) return;
  AppCore& core = app.core;
  const bool live = core.subtitle_session_active();
  update_flyout(
      app, kSubtitleTrackMenu, kSubtitleTrackId, "subtitle",
      subtitle_track_items(live, core.subtitle_tracks_known(),
                           live ? core.subtitle_menu_rows() : std::vector<TrackChoiceRow>{}));
  const bool video = core.current_item_is_video().first;
  update_flyout(app, kAudioTrackMenu, kAudioTrackId, "audio",
                audio_track_items(video, details_probed(core),
                                  video ? core.track_labels() : std::vector<TrackChoiceRow>{}));
}

}  // namespace rk::app
