#pragma once
// The track catalogue as text: the Details page's Audio and Subtitles sections, the label that
// names a track everywhere ("English · AAC stereo · 48 kHz · Default"), and the rows of the
// Audio Track and Subtitle Track menus.
//
// Pure functions over a stored catalogue; the core's thread calls them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app-core/playback/media_details.h"
#include "rk-app-core/subtitles/subtitle_engine.h"
#include "rk-media/media_tracks.h"

namespace rk::app {

// One row of a track menu, shown with a check mark when active.
struct TrackChoiceRow {
  std::string label;
  bool active = false;
  bool operator==(const TrackChoiceRow&) const = default;
};

// The rate in kHz without trailing zeros: "48 kHz", "44.1 kHz", "22.05 kHz".
std::string format_khz(std::uint32_t sample_rate);

// The title speaks of a commentary (any letter case).
bool is_commentary_title(std::string_view title);

// The track's language, codec, channels, rate, title and tags joined with " · ".
std::string track_label(const rk::media::TrackInfo& track);

// One section of the Details page for a track list, by the list's status.
std::vector<InfoRow> track_section_rows(std::string_view heading, const rk::media::TrackList& list,
                                        AudioPresence presence);

// The "Audio" section (with the video's sound presence), then "Subtitles".
std::vector<InfoRow> track_detail_rows(const rk::media::MediaTracks& tracks,
                                       AudioPresence presence);

// One row per audio track; active: the track the sound plays.
std::vector<TrackChoiceRow> audio_track_rows(const rk::media::TrackList& audio,
                                             std::optional<rk::media::TrackId> current);

// One row per subtitle_choices entry: "Off" (active when no track resolves), "Automatic" (never
// active) and each usable track's label (active when it is the one the engine's choice
// resolves to).
std::vector<TrackChoiceRow> subtitle_track_rows(const rk::media::MediaTracks& tracks,
                                                const SubtitleEngine& engine);

}  // namespace rk::app
