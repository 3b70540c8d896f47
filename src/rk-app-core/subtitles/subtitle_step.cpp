/*
 * Decides on each call whether subtitles are loaded and drawn or the engine is cleared, and turns
 * menu and cycling commands into choices and toasts. The frame step polls the engine, loads the
 * chosen track and draws it, leaving early while cues, viewport or playhead are missing. Menu rows
 * and cycling apply the same test for usable tracks, so both go through the same tracks in the
 * same order. A command yields a choice first; engine.choice changes only when
 * apply_subtitle_choice records it.
 */
#include "rk-app-core/subtitles/subtitle_step.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-render/view_placement.h"

namespace rk::app {

using rk::media::MediaTracks;
using rk::media::TrackId;
using rk::media::TrackInfo;

std::optional<std::string> default_audio_language(const MediaTracks& tracks) {
  const auto& audio = tracks.audio.tracks;
  if (audio.empty()) return std::nullopt;
  const auto it =
      std::find_if(audio.begin(), audio.end(), [](const TrackInfo& t) { return t.is_default; });
  return (it != audio.end() ? *it : audio.front()).language;
}

Rect subtitle_video_rect(const SubtitleViewport& viewport) {
  // The heights are unsigned, so the subtraction needs the comparison first: a height of 40 under
  // an inset of 48 gives 1 here, where 40 - 48 would wrap to over four billion.
  const std::uint32_t usable =
      viewport.height > viewport.toolbar_inset ? viewport.height - viewport.toolbar_inset : 1;
  const rk::render::Placement placed =
      rk::render::place_image_quad(viewport.view, viewport.image_width, viewport.image_height,
                                   viewport.width, std::max(usable, 1u));
  // The picture was placed in a band whose top is 0, so the inset is added back: y 10 under a
  // toolbar of 48 becomes 58 in the window.
  return Rect{placed.x, placed.y + static_cast<float>(viewport.toolbar_inset), placed.width,
              placed.height};
}

void update_subtitles(SubtitleEngine& engine, const SubtitleFrame& frame) {
  // Polling comes before the test for cues, so what it receives can be drawn in this same frame,
  // and it runs on idle frames too.
  engine.poll(frame.deck);
  if (frame.session_active && frame.displayed_item &&
      (engine.choice.on || engine.choice.always_forced)) {
    const auto audio_language = frame.tracks ? default_audio_language(*frame.tracks) : std::nullopt;
    // The language goes in as a view into the local audio_language, which therefore has to live
    // until this call returns.
    engine.load_track(
        frame.source, *frame.displayed_item, frame.deck, frame.tracks,
        audio_language ? std::optional<std::string_view>(*audio_language) : std::nullopt);
    if (!engine.cues()) {
      // Nothing to draw until a track loads; load_track's line says why, and it stays the last
      // line written while the wait lasts.
      engine.drop_picture();
      return;
    }
    if (!frame.viewport) {
      engine.trace("no video_placement — the still geometry isn't up yet");
      engine.drop_picture();
      return;
    }
    if (!frame.playhead) {
      engine.trace("no playhead yet — the shell hasn't reported one");
      engine.drop_picture();
      return;
    }
    engine.draw_at(*frame.playhead, frame.window_w, frame.window_h,
                   subtitle_video_rect(*frame.viewport),
                   static_cast<float>(frame.viewport->toolbar_inset), 0, frame.scale);
    return;
  }
  // Tested first so that idle frames do not format a message when tracing is off.
  if (engine.tracing()) {
    engine.trace(
        fmt::format("idle: displayed_item={} session_active={} on={} always_forced={}",
                    frame.displayed_item ? fmt::format("Some({})", *frame.displayed_item) : "None",
                    frame.session_active, engine.choice.on, engine.choice.always_forced));
  }
  engine.clear();
}

std::vector<SubtitleChoice> subtitle_choices(const MediaTracks& tracks) {
  std::vector<SubtitleChoice> choices{SubtitleChoice::off()};
  for (const TrackInfo& t : tracks.subtitles.tracks) {
    if (!rk::media::is_usable_subtitle(t)) continue;
    // A size of 1 means that Off alone is listed, so Automatic is added once, just before the
    // first usable track. Usable tracks 3 and 5 give Off, Automatic, 3, 5.
    if (choices.size() == 1) choices.push_back(SubtitleChoice::automatic());
    choices.push_back(SubtitleChoice::of_track(t.id));
  }
  return choices;
}

std::optional<TrackId> next_subtitle_track(const MediaTracks& tracks,
                                           std::optional<TrackId> current) {
  std::vector<TrackId> ids;
  for (const TrackInfo& t : tracks.subtitles.tracks) {
    if (rk::media::is_usable_subtitle(t)) ids.push_back(t.id);
  }
  if (ids.empty()) return std::nullopt;
  const auto it = current ? std::find(ids.begin(), ids.end(), *current) : ids.end();
  // The end test comes first because it + 1 is not allowed on the end iterator. With ids 3, 5, 8:
  // 5 leads to 8, 8 wraps to 3, and no current track gives 3.
  if (it == ids.end() || it + 1 == ids.end()) return ids.front();
  return *(it + 1);
}

SubtitleToast apply_subtitle_choice(SubtitleEngine& engine, const SubtitleChoice& choice,
                                    const MediaTracks& tracks,
                                    const std::function<std::string(const TrackInfo&)>& label) {
  std::string text;
  switch (choice.kind) {
    case SubtitleChoice::Kind::Off:
      text = "Subtitles off";
      break;
    case SubtitleChoice::Kind::Automatic:
      text = "Subtitles automatic";
      break;
    case SubtitleChoice::Kind::Track: {
      const auto& list = tracks.subtitles.tracks;
      const auto it = std::find_if(list.begin(), list.end(),
                                   [&](const TrackInfo& t) { return t.id == choice.track; });
      text = it != list.end() ? label(*it) : "Subtitles on";
      break;
    }
  }
  // Recorded before the return reads engine.choice.on, so the toast's icon shows the state after
  // the choice.
  remember_subtitle_choice(engine.choice, choice, tracks);
  return {std::move(text), engine.choice.on};
}

std::variant<SubtitleChoice, SubtitleToast> cycle_subtitle_track(const SubtitleEngine& engine,
                                                                 const MediaTracks* tracks) {
  if (!tracks) return SubtitleToast{"Reading tracks…", true};
  const TrackInfo* current = find_remembered_subtitle_track(engine.choice, *tracks);
  const auto next =
      next_subtitle_track(*tracks, current ? std::optional(current->id) : std::nullopt);
  if (!next) return SubtitleToast{"No subtitle tracks", false};
  // The engine is const here and stays as it was; the choice takes effect once it is passed to
  // apply_subtitle_choice.
  return SubtitleChoice::of_track(*next);
}

std::optional<SubtitleChoice> select_subtitle_track(const MediaTracks& tracks, std::size_t row) {
  const auto choices = subtitle_choices(tracks);
  if (row >= choices.size()) return std::nullopt;
  return choices[row];
}

}  // namespace rk::app
