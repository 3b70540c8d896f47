// The action table: every user action (a key chord, a menu item, a toolbar button, a context-menu
// entry) reaches the core here as one Action and is handed to the operation that carries it out.
// Full screen, the Live Photo mute and the subtitles switch are carried out here; what only the
// shell can do is queued as a ShellRequest.
//
// The overlay's panel toggles are panel_toggles.cpp's.

#include "rk-app-core/commands/held_navigation.h"
#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/settings/settings_file.h"

namespace rk::app {

namespace {

constexpr float kZoomInStep = 1.25f;
constexpr float kZoomOutStep = 0.8f;
constexpr std::string_view kScanStopped = "Scan stopped";
constexpr std::string_view kNothingToAsk = "Nothing to ask about";

// How far into the motion the shown frame is: its index times the mean frame length (a Live
// Photo's frames are spaced evenly, and its clip's sound runs beside them).
Duration shown_frame_offset(const AnimationState& state) {
  const auto& frames = state.anim.frames;
  Duration total{};
  for (const auto& frame : frames) total += frame.delay;
  const auto count = static_cast<Duration::rep>(std::max<std::size_t>(frames.size(), 1));
  return total * static_cast<Duration::rep>(state.index) / count;
}

}  // namespace

void AppCore::run_action(Action action) {
  // play_pause over an archive file opens the archive.
  if (action == Action::PlayPause && open_current_archive()) return;
  switch (action) {
    case Action::Next:
    case Action::Prev:
    case Action::Random:
    case Action::RandomPrev:
      navigate(static_cast<std::uint8_t>(action));
      break;
    case Action::PanLeft:
    case Action::PanRight:
    case Action::PanUp:
    case Action::PanDown:
      break;  // held keys only
    case Action::ZoomIn:
      zoom_by(kZoomInStep);
      break;
    case Action::ZoomOut:
      zoom_by(kZoomOutStep);
      break;
    case Action::ScaleFit:
      set_scale_mode(ViewScaleMode::Fit);
      break;
    case Action::ScaleFill:
      set_scale_mode(ViewScaleMode::Fill);
      break;
    case Action::ScaleOriginal:
      set_scale_mode(ViewScaleMode::Original);
      break;
    case Action::ToggleOriginal:
      set_scale_mode(view.scale_mode == ViewScaleMode::Original ? ViewScaleMode::Fit
                                                                : ViewScaleMode::Original);
      break;
    case Action::RotateCw:
      rotate(false);
      break;
    case Action::RotateCcw:
      rotate(true);
      break;
    case Action::ComparePin:
      toggle_pin();
      break;
    case Action::CompareToggle:
      compare_with_pinned();
      break;
    case Action::Copy:
      copy_image();
      break;
    case Action::CopyPath:
      copy_file_path();
      break;
    case Action::CopyImageDetails:
      copy_image_details();
      break;
    case Action::Reveal:
      reveal_in_file_manager();
      break;
    case Action::SaveRotation:
      save_rotation();
      break;
    case Action::Delete:
      delete_current();
      break;
    case Action::DeletePermanent:
      request_permanent_delete();
      break;
    case Action::Undo:
      undo();
      break;
    case Action::Slideshow:
      toggle_slideshow();
      break;
    case Action::SlideshowFaster:
      adjust_slideshow_interval(-1);
      break;
    case Action::SlideshowSlower:
      adjust_slideshow_interval(1);
      break;
    case Action::CopyText:
      copy_text_from_image();
      break;
    case Action::Describe:
      describe_action();
      break;
    case Action::CopyDescription:
      copy_description_action();
      break;
    case Action::AskImage:
      if (!displayed) {
        show_toast(std::string(kNothingToAsk), ToastIcon::None);
      } else {
        shell_requests.push_back(shell::OpenDialog{DialogKind::AskImage});
      }
      break;
    case Action::Thumbnails:
      toggle_thumbnails();
      break;
    case Action::OpenFile:
      open_dialog(0);
      break;
    case Action::OpenFolder:
      open_dialog(1);
      break;
    case Action::OpenParent:
      open_parent_folder();
      break;
    case Action::PrevFolder:
      step_folder(-1);
      break;
    case Action::NextFolder:
      step_folder(1);
      break;
    case Action::FolderTree:
      toggle_folder_tree();
      break;
    case Action::Fullscreen:
      fullscreen_toggled_at = frame_time;
      windowed = !windowed;
      settings.fullscreen = !windowed;
      shell_requests.push_back(shell::ApplyWindowMode{static_cast<std::uint8_t>(!windowed)});
      break;
    case Action::Recursive:
      toggle_recursive_folders();
      break;
    case Action::ShowArchives:
      toggle_show_archives();
      break;
    case Action::CancelScan:
      if (cancel_scan()) show_toast(std::string(kScanStopped), ToastIcon::None);
      break;
    case Action::PlayPause:
      play_pause_action();
      break;
    case Action::FrameNext:
      frame_step_action(1);
      break;
    case Action::FramePrev:
      frame_step_action(-1);
      break;
    case Action::MuteLiveAudio:
      toggle_live_photo_mute();
      break;
    case Action::ToggleSubtitles:
      toggle_subtitles();
      break;
    case Action::SubtitleCycle:
      cycle_subtitle_track();
      break;
    case Action::AudioNext:
    case Action::AudioPrev:
      cycle_audio_track(action == Action::AudioNext);
      break;
    case Action::ToggleToolbar:
    case Action::Quit:
      shell_requests.push_back(shell::RunShellAction{action});
      break;
    case Action::Settings:
      shell_requests.push_back(shell::OpenDialog{DialogKind::Settings});
      break;
    case Action::About:
      shell_requests.push_back(shell::OpenDialog{DialogKind::About});
      break;
    case Action::Help:
    case Action::Info:
    case Action::FullExif:
    case Action::ShowText:
    case Action::TogglePanels:
      run_panel_action(action);
      break;
    default:
      break;  // a value that names no action
  }
}

void AppCore::toggle_live_photo_mute() {
  const bool muted = live_audio_muted();
  live_mute_override = kLiveMuteNone;
  overrides.mute.reset();
  settings.mute_live_audio = !muted;
  save_settings_file();  // always: the choice outlives a launch override
  if (muted) {
    // A Live Photo in motion takes up its sound where its picture is; a playing video's sound
    // comes back.
    if (animation && displayed && animation->playing && !animation->finished) {
      if (const auto clip = live_photo_companion(*displayed)) {
        shell_requests.push_back(shell::StartLivePhotoAudio{*clip, shown_frame_offset(*animation)});
      }
    }
    if (video) shell_requests.push_back(shell::SetVideoAudioMuted{false});
    show_toast(std::string(), ToastIcon::SoundOn);
  } else {
    shell_requests.push_back(shell::StopLivePhotoAudio{});
    if (video) shell_requests.push_back(shell::SetVideoAudioMuted{true});
    show_toast(std::string(), ToastIcon::Muted);
  }
}

}  // namespace rk::app
