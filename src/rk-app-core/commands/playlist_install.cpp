// Installing a new item list: rebuild (a different list: everything keyed by item index is
// forgotten and every decode of the old list becomes stale), extend (a longer snapshot of the
// same streaming listing: nothing is forgotten) and clear (the last item is gone: the window
// returns to its open screen). A rebuild keeps what can be kept: the compare pin follows its
// file by path, the undo history stays within one folder, and the settings remember the folder.
//
// Stopping playback joins it with the playback commands.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-source/debug_text.h"
#include "rk-source/path_list_source.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

std::string first_name_debug(const rk::source::ItemSource& list) {
  if (list.is_empty()) return "None";
  return fmt::format("Some({})", rk::source::quoted_debug(list.item_name(0)));
}

constexpr std::string_view kApplicationName = "Lumora Viewer";
constexpr std::uint8_t kAlignRight = 2;

}  // namespace

void AppCore::rebuild_playlist(rk::source::SourceHandle new_source, std::filesystem::path folder,
                               std::optional<std::filesystem::path> scan_root, bool new_recursive,
                               std::uint64_t start) {
  if (!new_source || new_source->is_empty()) return;  // the current list stays
  const std::uint64_t n = new_source->len();
  start = std::min(start, n - 1);

  // Undoing a delete or a saved rotation makes sense only in the folder where it happened.
  const bool same_folder = current_folder && *current_folder == folder;
  stop_for_new_list();
  source = std::move(new_source);
  current_folder = std::move(folder);
  cur_scan_root = std::move(scan_root);
  recursive = new_recursive;
  if (cur_scan_root && settings.last_folder != cur_scan_root) {
    settings.last_folder = cur_scan_root;
    if (settings_saving) save_settings_file();  // a failed save never stops the rebuild
  }
  playlist = rk::core::Playlist(n, start);
  timing.set_target(n);

  // The pin follows its file to its new index, or is dropped when the file is not listed.
  compare_partner.reset();
  pinned_item.reset();
  if (pinned_path) {
    for (std::uint64_t i = 0; i < n && !pinned_item; ++i) {
      if (item_path_text(i) == *pinned_path) pinned_item = i;
    }
    if (!pinned_item) pinned_path.reset();
  }

  forget_item_state();
  if (!same_folder) undo_stack.clear();
  invalidate_content();
  displayed = target = playlist.current;
  presented_epoch.reset();
  if (door_diag()) {
    const std::string root =
        cur_scan_root
            ? fmt::format("Some({})",
                          rk::source::quoted_debug(rk::source::lossy_path_text(*cur_scan_root)))
            : std::string("None");
    diag() << fmt::format(
        "[door-diag] rebuild_playlist src_len={} first={} scan_root={} recursive={} start={} "
        "epoch={} content_gen={}\n",
        n, first_name_debug(*source), root, recursive, playlist.current, epoch, content_gen);
  }
  refresh_prefetch();
  shell_requests.push_back(shell::RequestRedraw{});
}

void AppCore::extend_playlist(rk::source::SourceHandle longer) {
  const std::uint64_t old_len = item_count();
  const std::uint64_t new_len = longer ? longer->len() : 0;
  if (new_len <= old_len) return;
  if (door_diag()) {
    diag() << fmt::format("[door-diag] extend_playlist {}->{} first={} archive_scope={}\n", old_len,
                          new_len, first_name_debug(*longer), archive_scope.has_value());
  }
  source = std::move(longer);
  if (playlist.len < new_len) {
    playlist.len = new_len;
    playlist.order = rk::core::ShuffleOrder::build(new_len, playlist.order.seed);
    if (playlist.shuffle_started) {
      const auto& order = playlist.order.order;
      const auto found = std::ranges::find(order, playlist.current);
      playlist.shuffle_pos =
          found == order.end() ? 0 : static_cast<std::uint64_t>(found - order.begin());
    }
  }
  refresh_prefetch();
  queue_title_update();
}

void AppCore::clear_item_list() {
  stop_for_new_list();
  source = rk::source::path_list_source({});
  playlist = rk::core::Playlist(0, 0, 0);
  forget_item_state();
  invalidate_content();
  displayed.reset();
  target.reset();
  presented_epoch.reset();
  pinned_item.reset();
  pinned_path.reset();
  compare_partner.reset();
  if (render_host) {
    render_host->show_blank();
    render_host->set_overlay_layer(nullptr, 0, 0);
    render_host->set_info_line_layer(nullptr, 0, kAlignRight);
  }
  set_title_with_frame(std::string(kApplicationName));
  // The open screen, unless a listing or an archive open brings items soon.
  if (!scan_in_progress() && !archive_job) queue_refresh_overlay(shell_requests);
  render_frame();
}

void AppCore::stop_for_new_list() {
  stop_playback();
  resume_positions.clear();
  // A deleted file's removal and a blocked delete name their file by path: they outlive the list.
  playing_item.reset();
  archive_scope.reset();
}

void AppCore::forget_item_state() {
  item_rotations.clear();
  item_infos.clear();
  displayed_info.reset();
  preview_resident.clear();
  upgrade_done.clear();
  sharpen_started.clear();
  last_upgrade_list.clear();
  failed_items.clear();
  failure_texts.clear();
  original_shown_for.reset();
  sharpen_watchdog.since.reset();
  thumbs.center_request.reset();
  reset_thumb_strip();
  ++deck;
  media_details.clear();
  dolby_vision_warned.clear();
  live_photo_companions.clear();
  media_probe_job.reset();
  // Late answers of the old list's text and description jobs are dropped by their generations.
  text_reader.clear();
  descriptions.clear();
  queue_refresh_overlay(shell_requests);
}

}  // namespace rk::app
