// Listing the current folder again: the recursive switch of this folder, the show-archives
// switch (saved), and the relist the settings window's archives switch asks for. Only a folder
// listing can be listed again; a list of files or an archive has no folder behind it. The new
// listing is asked of the shell like any folder open, with the displayed file shown first, and
// the listing's own recursive flag follows when its first batch lands.

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-source/listing/relist.h"

namespace rk::app {

namespace {

std::optional<std::filesystem::path> displayed_file(const AppCore& core) {
  if (!core.displayed || !core.source) return std::nullopt;
  return core.source->item_path(*core.displayed);
}

void carry_out(AppCore& core, rk::source::ToggleOutcome outcome) {
  if (outcome.relist) {
    core.shell_requests.push_back(shell::StartScan{std::move(*outcome.relist), std::nullopt});
  }
  if (!outcome.toast.empty()) core.show_toast(std::string(outcome.toast), ToastIcon::None);
}

}  // namespace

void AppCore::queue_relist(bool recursive_listing) {
  auto plan = rk::source::relist_plan(cur_scan_root, displayed_file(*this), recursive_listing);
  if (plan) shell_requests.push_back(shell::StartScan{std::move(*plan), std::nullopt});
}

void AppCore::toggle_recursive_folders() {
  carry_out(*this,
            rk::source::toggle_recursive_folders(cur_scan_root, recursive, displayed_file(*this)));
}

void AppCore::toggle_show_archives() {
  auto outcome = rk::source::toggle_show_archives(settings.show_archives, cur_scan_root, recursive,
                                                  displayed_file(*this));
  if (settings_saving) save_settings_file();  // a failed save keeps the new value in use
  carry_out(*this, std::move(outcome));
}

}  // namespace rk::app
