#include "rk-app/shell/track_menus.h"

#include <fmt/format.h>

#include "rk-app/shell/app.h"

namespace rk::app {

namespace {

constexpr std::string_view kAutomatic = "Automatic";
constexpr std::string_view kNoVideo = "No Video";
constexpr std::string_view kReadingTracks = "Reading Tracks\u2026";

MenuItem track_item(std::string_view prefix, std::size_t row, const TrackChoiceRow& choice) {
  return {MenuItemKind::Check, fmt::format("{}{}", prefix, row), choice.label, true, choice.active,
          {}};
}

// A disabled row that only shows its text.
MenuItem note(std::string_view text) {
  return {MenuItemKind::Item, {}, std::string(text), false, false, {}};
}

MenuItem separator() { return {MenuItemKind::Separator, {}, {}, true, false, {}}; }

// The rows of a track list (a separator after "Automatic" when asked), or the note without any.
std::vector<MenuItem> track_items(std::string_view prefix, const std::vector<TrackChoiceRow>& rows,
                                  std::string_view none, bool separate_automatic) {
  if (rows.empty()) return {note(none)};
  std::vector<MenuItem> items;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    items.push_back(track_item(prefix, row, rows[row]));
    if (separate_automatic && rows[row].label == kAutomatic) items.push_back(separator());
  }
  return items;
}

void replace_rows(MenuBar& bar, std::string_view submenu, std::vector<MenuItem> rows) {
  MenuItem* menu = bar.find(submenu);
  if (menu && menu->items != rows) menu->items = std::move(rows);
}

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

void update_track_menus(App& app) {
  if (!app.menu_bar) return;
  AppCore& core = app.core;
  const bool live = core.subtitle_session_active();
  replace_rows(*app.menu_bar, kSubtitleTrackMenu,
               subtitle_track_items(live, core.subtitle_tracks_known(),
                                    live ? core.subtitle_menu_rows() : std::vector<TrackChoiceRow>{}));
  const bool video = core.current_item_is_video().first;
  replace_rows(*app.menu_bar, kAudioTrackMenu,
               audio_track_items(video, details_probed(core),
                                 video ? core.track_labels() : std::vector<TrackChoiceRow>{}));
}

}  // namespace rk::app
