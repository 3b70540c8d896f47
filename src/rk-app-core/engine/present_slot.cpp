// Putting a resident ring slot on screen for an item, the name card of an item that failed,
// and the window title, which goes to the window with the first frame that shows its item.

#include <fmt/format.h>

#include <chrono>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/picture_bytes.h"
#include "rk-source/archive_kind.h"

namespace rk::app {

namespace {

using StageClock = std::chrono::steady_clock;

// Switches the displayed item: `present_slot` sets the view, asks the renderer for the slot, and
// only on success updates the title, the pin and the displayed state before it draws. A refusal
// instead frees the slot and restarts the prefetch. `present_name_card` takes the place of a
// picture for an item that failed. Titles wait in `title_for_frame`, so they must be set before
// `render_frame` is called.
std::chrono::nanoseconds since(StageClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(StageClock::now() - start);
}

}  // namespace

// Rotation is remembered per item, while zoom and pan start at 1 and 0 unless a carried view is
// waiting. The exchange empties `carried_view`, so it serves one item change only.
void AppCore::reset_view_for(std::uint64_t item) {
  const auto turns = item_rotations.find(item);
  view.rotation = turns == item_rotations.end() ? 0 : turns->second;
  if (auto carried = std::exchange(carried_view, std::nullopt)) {
    view.zoom = carried->zoom;
    view.pan_x = carried->pan_x;
    view.pan_y = carried->pan_y;
  } else {
    view.zoom = 1.0f;
    view.pan_x = view.pan_y = 0.0f;
  }
}

bool AppCore::present_slot(std::uint64_t item, std::size_t slot, std::optional<FitMode> rep) {
  const auto started = StageClock::now();

  reset_view_for(item);
  // The renderer compares this with what it holds for the slot, so item, content generation and
  // representation must all match those of the upload.
  const rk::render::SlotIdentity identity{item, content_gen, rep.value_or(wanted_fit_mode(item))};

  if (render_host) {
    render_host->set_view_transform(view);
    if (!render_host->present_slot(slot, identity)) {
      // The renderer's texture is not what the ring says: give the slot up and decode again.
      if (door_diag()) {
        std::string kind = "None";
        if (!is_video_item(item)) {
          const auto path = source->item_path(item);
          if (const auto archive = path ? rk::source::archive_kind_for_path(*path) : std::nullopt) {
            kind = fmt::format("Some({})", rk::source::archive_kind_name(*archive));
          }
        }
        diag() << fmt::format(
            "[door-diag] present_slot({}) REFUSED for item {} (archive_kind={}) — recovering\n",
            slot, item, kind);
      }
      // An entry left in place would still count as resident, and the prefetch below would not ask
      // for the item again. Whether it was pinned is read before the eviction.
      if (slot < ring.slot_count() && ring.entry(slot).state != rk::core::EntryState::Empty) {
        const bool was_pinned = ring.pinned() == slot;
        ring.evict(slot);
        if (was_pinned) ring.set_pinned(std::nullopt);
      }
      refresh_prefetch();
      return false;
    }
  }

  std::string title = window_title_of(item);
  const bool stash_of_other = std::ranges::any_of(
      fit_stash, [&](const auto& entry) { return entry && entry->item != item; });
  // One stash entry of another item is enough to drop them all, along with the bytes the ring held
  // back for them.
  if (stash_of_other) {
    for (std::size_t i = 0; i < fit_stash.size(); ++i) {
      // The exchange comes first, so the engine's entry is cleared even without a renderer, and
      // `drop_stash` is called just for entries that were filled.
      if (std::exchange(fit_stash[i], std::nullopt) && render_host) render_host->drop_stash(i);
    }
    if (ring.held_bytes() != 0) ring.set_held_bytes(0);
  }
  set_title_with_frame(std::move(title));
  if (ring.pinned() != slot) ring.set_pinned(slot);
  displayed_rep = fit_wanted() ? kDisplayedFit : kDisplayedOriginal;
  // Showing the same item again, say after its upgrade, keeps its playback state.
  if (displayed != item) {
    playing_item.reset();
    if (original_shown_for && *original_shown_for != item) original_shown_for.reset();
  }
  mark_displayed(item);
  single_preview_shown.reset();
  const auto info = item_infos.find(item);
  displayed_info = info == item_infos.end() ? std::nullopt : std::optional(info->second);
  if (sharp_diag() && !held_nav() && preview_resident.contains(item)) {
    const bool done = upgrade_done.contains(item);
    diag() << fmt::format(
        "[sharp-diag] parked on item={} as a resident PREVIEW: upgrade_done={} ({})\n", item, done,
        done ? "sharpen BLOCKED — watchdog second-chance due in ~2s" : "sharpen expected now");
  }
  shown_at = frame_time;
  mark_step_stage(metrics, item, step_stage::kPresent);
  // Drawn before the stage is recorded, so the measured time covers the whole path from the view
  // reset to the frame.
  render_frame();
  record_stage(metrics, stage::kPresent, since(started));
  return true;
}

void AppCore::present_name_card(std::uint64_t item) {
  mark_displayed(item);
  single_preview_shown.reset();
  displayed_info.reset();
  set_title_with_frame(window_title_of(item) + " - decode error");
  if (render_host) render_host->show_blank();
  render_frame();
  // An archive member that could not be read says why at once, as a member video that cannot
  // be read does: the archive's reason (a method not supported, a member cut off, damage).
  const auto failure = failure_texts.find(item);
  // The toast is limited to read errors of items without a path of their own inside an archive;
  // the prefix that marks such errors is cut off before the text is shown.
  if (failure != failure_texts.end() && failure->second.starts_with(kReadErrorPrefix) && source &&
      !source->item_path(item) && source->archive_path()) {
    show_toast(failure->second.substr(kReadErrorPrefix.size()), ToastIcon::None);
  }
  // The layers belong to the item shown before. Taking them down needs a second frame, since the
  // first was drawn with them still set; without any layers there is just one frame.
  if (info_line_shown || overlay_layer_shown) {
    if (render_host) {
      if (overlay_layer_shown) render_host->set_overlay_layer(nullptr, 0, 0);
      if (info_line_shown) render_host->set_info_line_layer(nullptr, 0, 2);
    }
    overlay_layer_shown = info_line_shown = false;
    overlay_item.reset();
    info_line_item.reset();
    render_frame();
  }
}

void AppCore::set_title_with_frame(std::string title) { title_for_frame = std::move(title); }

void AppCore::queue_title_update() {
  if (!displayed || *displayed >= item_count()) return;
  // A title still waiting for its frame is rebuilt in place, so that frame does not bring an
  // outdated one. Otherwise no frame is due to carry it and it goes to the shell directly.
  if (title_for_frame) {
    title_for_frame = window_title_of(*displayed);
  } else {
    shell_requests.push_back(shell::SetTitle{window_title_of(*displayed)});
  }
}

}  // namespace rk::app
