#pragma once
// The Playback menu's Audio Track and Subtitle Track submenus, kept in step with the core by the
// idle work. A chosen row runs select_subtitle_track or switch_audio_track (audio_track_switch.h).
//
//   update_track_menus(app);          // every idle pass; a submenu changes only when its rows do
//
// Under the subtitle trace (RK_SUBTITLE_TRACE=1) a changed flyout writes "[subtitles] menu:
// subtitle track flyout = [...]" (or "audio"), never the same line twice in a row.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "rk-app-core/playback/track_catalogue.h"
#include "rk-app/shell/menu_bar.h"

namespace rk::app {

struct App;

inline constexpr std::string_view kSubtitleTrackId = "subtitle_track:";
inline constexpr std::string_view kAudioTrackId = "audio_track:";

// The Subtitle Track rows: with a playing video, its choices (a separator after "Automatic"),
// or a note while there are none ("No Subtitle Tracks" once the catalogue is known, "Reading
// Tracks…" before); "No Video" without one.
std::vector<MenuItem> subtitle_track_items(bool live, bool known,
                                           const std::vector<TrackChoiceRow>& rows);
// The Audio Track rows: for a video, its tracks (no separators), or a note while there are none
// ("No Audio Tracks" once probed, "Reading Tracks…" before); "No Video" for anything else.
std::vector<MenuItem> audio_track_items(bool video, bool probed,
                                        const std::vector<TrackChoiceRow>& rows);

void update_track_menus(App& app);

}  // namespace rk::app
