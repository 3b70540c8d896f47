// The single entry through which the engine gets a frame drawn.

#include <fmt/format.h>

#include <chrono>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-source/archive_kind.h"
#include "rk-source/debug_text.h"

namespace rk::app {

namespace {

// Formats an optional for the diagnostic line: one holding 3 gives "Some(3)", an empty one "None".
template <typename T>
std::string optional_text(const std::optional<T>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace

// Asks about `target`, not `displayed`, so it stays false until the item navigated to is itself
// shown; videos are ruled out before the archive check.
bool AppCore::current_item_is_archive() const {
  return target && is_shown(*target) && !is_video_item(*target) && is_archive_item(*target);
}

// Builds the line `render_frame` writes when door diagnostics are on. Name and kind describe
// `displayed`, while `door_presented` follows `target`, so the two can disagree during a
// navigation. The kind stays "None" for a video, an item without a path or a path that is no
// archive.
std::string AppCore::door_diag_line() const {
  std::string name = "None";
  std::string kind = "None";
  if (displayed) {
    name = fmt::format("Some({})", rk::source::quoted_debug(item_name(*displayed)));
    if (!is_video_item(*displayed)) {
      const auto path = source->item_path(*displayed);
      if (const auto archive = path ? rk::source::archive_kind_for_path(*path) : std::nullopt) {
        kind = fmt::format("Some({})", rk::source::archive_kind_name(*archive));
      }
    }
  }
  std::string card = "None";
  if (const auto hint = archive_open_hint()) {
    // Doubled braces are fmt's escape for literal ones.
    card = fmt::format("Some(ArchiveCard {{ name: {}, label: {}, shortcut: {} }})",
                       rk::source::quoted_debug(hint->name), rk::source::quoted_debug(hint->label),
                       rk::source::quoted_debug(hint->shortcut));
  }
  return fmt::format(
      "[door-diag] draw displayed={} name={} src_len={} archive_scope={} archive_kind={} "
      "presented_epoch={} epoch={} door_presented={} door_card={}",
      optional_text(displayed), name, item_count(), archive_scope.has_value(), kind,
      optional_text(presented_epoch), epoch, current_item_is_archive(), card);
}

void AppCore::render_frame() {
  // While frames are held, a call only leaves a note in `frame_wanted`; a waiting title and
  // `redraw_requested` stay untouched.
  if (frames_held) {
    frame_wanted = true;
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  bool presented = false;
  bool fatal = false;
  if (render_host) {
    // Two kinds of failure are kept apart: an error is fatal and ends the loop below, while a
    // value of false means only that this frame was not presented.
    if (const auto drawn = render_host->render()) {
      presented = *drawn;
    } else {
      fatal = true;
      diag() << fmt::format("fatal render error: {}\n",
                            rk::render::render_error_name(drawn.error()));
    }
    render_host->poll_device();
  }
  if (presented && displayed) {
    if (metrics.enabled) metrics.steps.frame(*displayed, std::chrono::steady_clock::now());
    picture_presented = true;
    // `displayed` is set here, so an empty `single_preview_shown` cannot match it.
    note_picture_presented(preview_resident.contains(*displayed) ||
                           single_preview_shown == displayed);
  }
  // A dropped frame is drawn again by the next tick, and a title waits for it.
  redraw_requested = render_host && !presented && !fatal;
  // Without a render host no frame is ever presented, so the title goes out at once. The exchange
  // empties `title_for_frame`, so each title is sent once.
  if (title_for_frame && (presented || !render_host)) {
    shell_requests.push_back(shell::SetTitle{*std::exchange(title_for_frame, std::nullopt)});
  }
  if (trace_diag()) {
    diag() << fmt::format("RK draw presented={} viewport={}x{}\n", presented, window_size.width,
                          window_size.height);
  }
  if (door_diag()) diag() << door_diag_line() << '\n';
  if (fatal) shell_requests.push_back(shell::ExitLoop{});
  // The recorded time also covers the device poll and any diagnostics written above.
  if (render_host) {
    record_stage(metrics, stage::kRender,
                 std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - started));
  }
}

void AppCore::note_picture_presented(bool preview) {
  // Frames before the first decode show the start-up stand-in, not a picture.
  if (!metrics.enabled || !metrics.launch.reached(launch_stage::kFirstDecode)) return;
  mark_launch_stage(metrics, launch_stage::kFirstPresent);
  // A preview counts as the first present but leaves the sharp stage open for a later frame.
  if (!preview) mark_launch_stage(metrics, launch_stage::kSharpPicture);
}

void AppCore::note_launch_picture_shown(bool preview) {
  // One instant serves both stages and the timing report, so a sharp first picture gives them
  // identical times.
  const auto now = std::chrono::steady_clock::now();
  mark_launch_stage(metrics, launch_stage::kFirstPresent, now);
  if (!preview) mark_launch_stage(metrics, launch_stage::kSharpPicture, now);
  timing.on_first_present(now, metrics, diag());
}

}  // namespace rk::app
