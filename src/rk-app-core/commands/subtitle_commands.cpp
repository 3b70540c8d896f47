// The core's subtitles: the per-frame step that drives the SubtitleEngine while a video plays
// for the displayed item (its chosen track loaded, its picture drawn at the playhead over the
// placed video and handed to the renderer's subtitle layer), and the subtitle commands: the
// switch, the cycle, the Subtitle Track menu's rows and choices, each choice toasted and saved.

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-app-core/subtitles/subtitle_step.h"

namespace rk::app {

namespace {

const rk::media::MediaTracks* displayed_tracks(const AppCore& core) {
  if (!core.displayed) return nullptr;
  const auto entry = core.media_details.find(*core.displayed);
  return entry == core.media_details.end() || !entry->second.tracks ? nullptr
                                                                    : &*entry->second.tracks;
}

}  // namespace

bool AppCore::subtitle_session_active() const {
  return displayed && video && video->item == *displayed && !is_terminal(video->session.state());
}

void AppCore::tick_subtitles() {
  SubtitleFrame frame;
  frame.displayed_item = displayed;
  frame.session_active = subtitle_session_active();
  frame.deck = deck;
  frame.source = source;
  if (frame.session_active && (subtitle_engine.choice.on || subtitle_engine.choice.always_forced)) {
    request_media_details(*displayed);
  }
  frame.tracks = displayed_tracks(*this);
  if (fit_viewport && render_host) {
    const auto [image_width, image_height] = render_host->image_size();
    frame.viewport = SubtitleViewport{fit_viewport->width, fit_viewport->height, toolbar_inset,
                                      image_width,         image_height,         view};
  }
  frame.playhead = video_playhead();
  frame.window_w = static_cast<float>(window_size.width);
  frame.window_h = static_cast<float>(window_size.height);
  frame.scale = scale_factor;
  update_subtitles(subtitle_engine, frame);

  // A new picture (or none) goes to the renderer's subtitle layer, at its physical position.
  if (subtitle_engine.picture_generation() == subtitle_layer_generation) return;
  subtitle_layer_generation = subtitle_engine.picture_generation();
  if (!render_host) return;
  const auto& picture = subtitle_engine.picture();
  const auto& position = subtitle_engine.position();
  if (picture && position) {
    const rk::render::HudBitmap layer{picture->pixels, picture->width, picture->height};
    // The same floor as the placement's, which divided by it: the product is the pixel again.
    const float scale = scale_factor > 0.01f ? scale_factor : 0.01f;
    render_host->set_subtitle_layer(&layer, position->x * scale, position->y * scale);
  } else {
    render_host->set_subtitle_layer(nullptr, 0, 0);
  }
  render_frame();
}

void AppCore::apply_subtitle_choice(const SubtitleChoice& choice) {
  const rk::media::MediaTracks* tracks = displayed_tracks(*this);
  if (!tracks) return;
  SubtitleToast toast =
      rk::app::apply_subtitle_choice(subtitle_engine, choice, *tracks, &track_label);
  settings.subtitles = subtitle_engine.choice.on;
  if (settings_saving) save_settings_file();
  show_toast(std::move(toast.text),
             toast.subtitles_on ? ToastIcon::SubtitlesOn : ToastIcon::SubtitlesOff);
}

void AppCore::select_subtitle_track(std::uint64_t row) {
  if (!subtitle_session_active()) return;
  const rk::media::MediaTracks* tracks = displayed_tracks(*this);
  if (!tracks) return;
  if (const auto choice = rk::app::select_subtitle_track(*tracks, row)) {
    apply_subtitle_choice(*choice);
  }
}

void AppCore::cycle_subtitle_track() {
  if (!subtitle_session_active()) return;
  request_media_details(*displayed);
  const auto next = rk::app::cycle_subtitle_track(subtitle_engine, displayed_tracks(*this));
  if (const auto* choice = std::get_if<SubtitleChoice>(&next)) {
    apply_subtitle_choice(*choice);
    return;
  }
  const auto& toast = std::get<SubtitleToast>(next);
  show_toast(toast.text, toast.subtitles_on ? ToastIcon::SubtitlesOn : ToastIcon::SubtitlesOff);
}

void AppCore::toggle_subtitles() {
  const bool was_on = subtitle_engine.choice.on;
  subtitle_engine.choice.on = !was_on;
  settings.subtitles = !was_on;
  if (settings_saving) save_settings_file();
  show_toast(was_on ? "Subtitles off" : "Subtitles on",
             was_on ? ToastIcon::SubtitlesOff : ToastIcon::SubtitlesOn);
}

std::vector<TrackChoiceRow> AppCore::subtitle_menu_rows() {
  if (!subtitle_session_active()) return {};
  request_media_details(*displayed);
  const rk::media::MediaTracks* tracks = displayed_tracks(*this);
  return tracks ? subtitle_track_rows(*tracks, subtitle_engine) : std::vector<TrackChoiceRow>{};
}

bool AppCore::subtitle_tracks_known() const {
  return subtitle_session_active() && displayed_tracks(*this) != nullptr;
}

}  // namespace rk::app
