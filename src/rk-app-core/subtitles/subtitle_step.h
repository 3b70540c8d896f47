#pragma once
// The per-frame subtitle step and the subtitle commands, on the inputs the application core
// gathers for them: whether a video session plays for the displayed item, the item's track
// catalogue, where the picture sits in the window, and the video's playhead.
//
// Main thread (the core's). The core asks for the item's media details before it gathers the
// frame (so the probe runs), writes Settings' subtitles after a choice and shows the toasts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rk-app-core/subtitles/subtitle_choice.h"
#include "rk-app-core/subtitles/subtitle_engine.h"
#include "rk-media/media_tracks.h"
#include "rk-render/view_transform.h"
#include "rk-source/item_source.h"

namespace rk::app {

// Where the picture lies: the fit viewport, the toolbar band above it and the picture's size
// as the render host holds it.
struct SubtitleViewport {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t toolbar_inset = 0;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  rk::render::ViewTransform view;
};

struct SubtitleFrame {
  std::optional<std::uint64_t> displayed_item;
  bool session_active =
      false;  // a video session for the displayed item, neither failed nor stopped
  std::uint64_t deck = 0;
  rk::source::SourceHandle source;
  const rk::media::MediaTracks* tracks = nullptr;  // the item's catalogue; none while probing
  std::optional<SubtitleViewport> viewport;        // none: no valid viewport or no render host
  std::optional<std::chrono::nanoseconds> playhead;
  float window_w = 0;  // the window's physical size
  float window_h = 0;
  float scale = 1;  // the window scale factor
};

// The language of the catalogue's first default audio track, else of its first one.
std::optional<std::string> default_audio_language(const rk::media::MediaTracks& tracks);

// The video's rectangle on the window in physical pixels: the picture placed for the view in
// the viewport's band below the toolbar (at least 1 pixel tall), moved down by the toolbar.
Rect subtitle_video_rect(const SubtitleViewport& viewport);

// Every frame, after the video step: receive, then (while a session plays and subtitles may
// show) load the chosen track and draw at the playhead, else clear the engine.
void update_subtitles(SubtitleEngine& engine, const SubtitleFrame& frame);

// The choices of the Subtitle Track menu: Off, then (when any track is usable) Automatic and
// each usable track in list order.
std::vector<SubtitleChoice> subtitle_choices(const rk::media::MediaTracks& tracks);

// The usable track after current (wrapping), or the first when current is none or not among
// them; none without usable tracks.
std::optional<rk::media::TrackId> next_subtitle_track(const rk::media::MediaTracks& tracks,
                                                      std::optional<rk::media::TrackId> current);

// A toast of a subtitle command: its text and whether it shows the subtitles-on icon.
struct SubtitleToast {
  std::string text;
  bool subtitles_on = false;
  bool operator==(const SubtitleToast&) const = default;
};

// Records the choice and gives its toast: "Subtitles off", "Subtitles automatic", the track's
// label (label names a track) or "Subtitles on" when the catalogue lacks it.
SubtitleToast apply_subtitle_choice(
    SubtitleEngine& engine, const SubtitleChoice& choice, const rk::media::MediaTracks& tracks,
    const std::function<std::string(const rk::media::TrackInfo&)>& label);

// The subtitle-cycling action: the choice of the next usable track, or the toast "Reading
// tracks…" (no catalogue yet) or "No subtitle tracks".
std::variant<SubtitleChoice, SubtitleToast> cycle_subtitle_track(
    const SubtitleEngine& engine, const rk::media::MediaTracks* tracks);

// The choice behind a row of the Subtitle Track flyout; none past the last row.
std::optional<SubtitleChoice> select_subtitle_track(const rk::media::MediaTracks& tracks,
                                                    std::size_t row);

}  // namespace rk::app
