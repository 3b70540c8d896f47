#pragma once
// Subtitle files beside a video (sidecars): the sibling files whose names are the video's stem
// followed by dot-separated tags and a subtitle extension, such as "Movie.en.forced.srt" beside
// "Movie.mkv". The tags give the language, the flags and a title; each accepted file becomes an
// external subtitle TrackInfo with the location the subtitle engine reads it from.
//
// Pure functions over an ItemSource (which lists the siblings); callable from any thread. The
// media details probe runs them on its own thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rk-media/media_tracks.h"
#include "rk-source/item_source.h"
#include "rk-source/media_location.h"

namespace rk::app {

struct SidecarSubtitle {
  rk::source::MediaLocation location;
  std::optional<std::string> language;  // the first tag naming a language, as written
  std::optional<std::string> title;     // the other tags joined with one space
  std::string format;                   // "subrip", "webvtt", "ass", "ssa", "sami", "microdvd"
  bool is_default = false;
  bool forced = false;
  bool commentary = false;
  bool hearing_impaired = false;
  bool audio_description = false;
  bool operator==(const SidecarSubtitle&) const = default;
};

// The codec identifier of a subtitle file extension (any letter case); none for any other.
std::optional<std::string_view> sidecar_format(std::string_view extension);

// The sibling read as a subtitle of the video (its location left empty), or none when it is not
// one: its extension must be a subtitle's and its name the video's stem, alone or followed by
// "." and tags (letter case ignored).
std::optional<SidecarSubtitle> parse_sidecar_name(std::string_view video_name,
                                                  std::string_view sibling_name);

// One sibling name of the item: its location (beside the file, or in the same archive) and
// what parse_sidecar_name makes of it; none when it is no subtitle of the item.
std::optional<SidecarSubtitle> collect_sidecar_tracks(const rk::source::ItemSource& source,
                                                      std::uint64_t item,
                                                      std::string_view sibling_name);

// The item's acceptable sidecars, sorted by sibling name (byte order). Empty when the item has
// neither a folder nor an archive around it.
std::vector<SidecarSubtitle> add_sidecar_tracks(const rk::source::ItemSource& source,
                                                std::uint64_t item);

// Per sidecar, in order, the external subtitle track numbered (probe_id, next_index) and its
// location; next_index moves past the numbers given.
std::vector<std::pair<rk::media::TrackInfo, rk::source::MediaLocation>> sidecar_tracks(
    const std::vector<SidecarSubtitle>& sidecars, std::uint64_t probe_id,
    std::uint64_t& next_index);

}  // namespace rk::app
