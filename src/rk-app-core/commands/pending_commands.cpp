// Commands the event entry, the frame tick and the dialog outcomes call whose subsystems come
// later: seeking a video, frame stepping, the folder tree's hover, playback controls and the
// image questions. Each does the least that is true now and is replaced by its subsystem's own
// file.

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::frame_step_key_down(KeyCode key, Action action) {
  static_cast<void>(key);
  static_cast<void>(action);
}

// Seeking comes with the video playback.
void AppCore::seek_video_by_step(bool backward) { static_cast<void>(backward); }

void AppCore::update_tree_hover() {}

void AppCore::poke_playback_controls() {}

void AppCore::ask_about_image(std::string question) { static_cast<void>(question); }

}  // namespace rk::app
