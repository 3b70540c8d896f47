/*
 * Answers the shell's questions from the core's current state without changing playback or the
 * pin. A right click becomes a queued request carrying the flags, and the play hint is computed
 * afresh on each call.
 */
#include "rk-app-core/commands/context_menu_request.h"

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

std::optional<shell::ShowContextMenu> context_menu_request(const AppCore& core) {
  if (!core.displayed || !core.source) return std::nullopt;
  const std::uint64_t item = *core.displayed;
  shell::ShowContextMenu flags;
  flags.item_shown = true;
  // An animation or a Live Photo plays, and so does a video.
  flags.playable = core.is_animated_item(item) || core.is_video_item(item);
  flags.has_file = core.source->item_path(item).has_value();
  flags.in_quick_full_screen = !core.windowed;
  flags.has_pin = core.pinned_item.has_value();
  // The displayed item is known to be set here, so an empty pin can't compare equal.
  flags.current_is_pinned = core.pinned_item == core.displayed;
  return flags;
}

void open_context_menu(AppCore& core) {
  if (auto flags = context_menu_request(core)) core.shell_requests.push_back(*flags);
}

PlayHintKind play_hint_kind(const AppCore& core) {
  // A running animation is ruled out first; below, a motion clip takes precedence over an
  // animation tag.
  if (core.animation || !core.displayed || !core.source) return PlayHintKind::None;
  if (core.live_photo_companion(*core.displayed)) return PlayHintKind::LivePhoto;
  if (core.displayed_info && core.displayed_info->animation != rk::decode::kNoTag) {
    return PlayHintKind::Playable;
  }
  return core.is_video_item(*core.displayed) ? PlayHintKind::Playable : PlayHintKind::None;
}

}  // namespace rk::app
